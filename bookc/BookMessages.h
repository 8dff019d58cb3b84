// The texts of the book compiler's messages, by string id.
#pragma once

namespace cv::bookc {

// The template of a message id (positional arguments %1, %2, ...), or null for an unknown id.
// A listener's GetString answers from here.
const char16_t* BookMessageText(unsigned id);

}  // namespace cv::bookc
