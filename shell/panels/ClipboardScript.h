// Adding a site script that the user copied as text: its name, its file name and the text as it is written.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/msgloop.h"
#include "platform/wintypes.h"

namespace cv::shell {

// The script's name: the text between the first double quote after "SOURCE" (found without
// regard to case) and the next double quote; empty when a quote is missing. False when the
// text has no "SOURCE" at all.
bool FindScriptSourceName(const std::string& text, std::string* name);

// "<name>_harvo.txt" with every character a file name may not hold (\ / : * ? " < > | and
// control characters) replaced by "_", so that the file always lies in the scripts folder.
std::string ScriptFileNameFor(const std::string& name);

// The text with CR turned into LF and no empty line left, then with CR LF line ends.
std::string ScriptTextForFile(const std::string& text);

// The page box that tells how to copy a script (heading "No Harvo Script Found").
extern const char kNoScriptHeading[];
std::string NoScriptFoundMessage();

// What adding a script asks of the window.
struct ClipboardScriptUi {
  // The page message box (heading, style flags, HTML message).
  std::function<void(const std::string& heading, UINT flags, const std::string& message)> showPageMessage;
  // The system's Yes/No box (text, caption, style flags); IDYES or IDNO.
  std::function<int(const std::string& text, const std::string& caption, UINT flags)> ask;
};

// Writes the script into "<articles folder>/scripts" after the user agreed. FALSE when the text
// holds no script or the user said No; TRUE otherwise, also when the user kept an existing file
// or the file could not be written (nothing is then left half written).
BOOL AddScriptFromText(const std::string& text, const std::filesystem::path& articlesFolder,
                       const ClipboardScriptUi& ui);

}  // namespace cv::shell
