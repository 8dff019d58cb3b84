// A message listener for tests: records every message and progress call.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bookc/BookMessages.h"
#include "bookc/MessageSink.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc::test {

// Stores what a sink sends it in order of arrival, so that a test can compare whole sequences, and
// answers text lookups from the real message table except for the ids a test has put into
// withoutText.
class RecordingListener : public CMessageListener {
 public:
  struct Message {
    int kind;
    std::string text;  // UTF-8 for readable assertions
  };

  void OnProgress(int kind, unsigned value) override { progress.emplace_back(kind, value); }
  void Output(int kind, const std::u16string& text) override { messages.push_back({kind, U16ToUtf8(text)}); }
  // The id is logged before the lookup, so an id without a text counts as asked too.
  const char16_t* GetString(unsigned id) override {
    asked.push_back(id);
    return withoutText.count(id) != 0 ? nullptr : BookMessageText(id);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }

  std::vector<Message> messages;
  std::vector<std::pair<int, unsigned>> progress;
  std::vector<unsigned> asked;
  std::set<unsigned> withoutText;
};

}  // namespace cv::bookc::test
