// The naming rules of site-script files: keys, tags, the disabled mark and the renamed forms.
#pragma once

#include <string>
#include <string_view>

namespace cv::update {

// Every site script is a file "<key>[NN]harvo.txt" or "<key>harvo.txt" of the scripts folder;
// a tag beginning with "999" marks a disabled script.
inline constexpr std::string_view kScriptSuffix = "harvo.txt";
inline constexpr std::string_view kScriptPattern = "*harvo.txt";
inline constexpr std::string_view kDisabledTagMark = "999";

// The lower-cased text before the first "[", or, without one, before "harvo.txt" (found
// without regard to case); "" when the name has neither and so is no script name.
std::string ScriptKeyOf(std::string_view fileName);

// The text between the first "[" and the first "]"; "" when either is missing.
std::string ScriptTagOf(std::string_view fileName);

// True when the tag has at least three characters and begins with "999".
bool IsDisabledTag(std::string_view tag);

// The tag as the update reads it: the "harvo.txt" position (any case) stands in for a
// missing "[" or "]"; found is false when the name holds neither bracket pair nor "harvo.txt".
std::string UpdateTagOf(std::string_view fileName, bool* found);

// The name a script file gets when it is disabled or enabled; "" when it keeps its name
// (already in that state) and *refused is set when the name cannot be changed that way.
std::string DisabledScriptName(std::string_view fileName);
std::string EnabledScriptName(std::string_view fileName, bool* refused);

}  // namespace cv::update
