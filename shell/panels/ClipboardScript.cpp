// Adding a site script from a text the user copied.
#include "shell/panels/ClipboardScript.h"

#include <glib.h>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "shell/view/MailLink.h"
#include "shell/view/PageState.h"

namespace cv::shell {

const char kNoScriptHeading[] = "No Harvo Script Found";

std::string NoScriptFoundMessage() {
  return std::string(
             "No Harvo Script has been found in the system clipboard.<br> To add a Harvo Script using this "
             "method simply go to <BR> ") +
         kMakerWebAddress +
         " and click on Download Harvo Scripts.<br> Then select the text for the script you want, <BR> press copy "
         "(or CTRL+C) and select the Extract Script From <BR>Clipboard menu item again";
}

// Upper-casing byte by byte keeps the length, so a position found in the copy is valid in the
// original text. In Source = "My News" the word is at 0, the quotes are at 9 and 17, and the seven
// characters from 10 on give My News.
bool FindScriptSourceName(const std::string& text, std::string* name) {
  name->clear();
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  const size_t source = upper.find("SOURCE");
  if (source == std::string::npos) return false;
  const size_t open = text.find('"', source + 6);
  // A missing quote still counts as a script found; the caller goes on with an empty name.
  if (open == std::string::npos) return true;
  const size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return true;
  *name = text.substr(open + 1, close - open - 1);
  return true;
}

std::string ScriptFileNameFor(const std::string& name) {
  std::string file(name);
  for (char& c : file) {
    // Where char is signed, a byte of 0x80 or above is negative and would pass for a control
    // character; the cast keeps such bytes, and so UTF-8 names, intact. "News: A/B" becomes "News_
    // A_B_harvo.txt".
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      c = '_';
  }
  return file + "_harvo.txt";
}

std::string ScriptTextForFile(const std::string& text) {
  std::string out;
  // Spare room for line ends that grow from one character to two; only a guess, the string still
  // grows when needed.
  out.reserve(text.size() + text.size() / 16);
  bool lineHasText = false;
  for (const char c : text) {
    // CR and LF each end a line, so in "a\r\n\r\nb" the first CR writes the line end and the next
    // three characters write nothing, giving "a\r\nb". A line of spaces counts as text, and a last
    // line without an end gets none.
    if (c == '\r' || c == '\n') {
      // Every line end closes a line; an empty one is dropped.
      if (lineHasText) out += "\r\n";
      lineHasText = false;
      continue;
    }
    out += c;
    lineHasText = true;
  }
  return out;
}

BOOL AddScriptFromText(const std::string& text, const std::filesystem::path& articlesFolder,
                       const ClipboardScriptUi& ui) {
  std::string name;
  if (!FindScriptSourceName(text, &name)) {
    ui.showPageMessage(kNoScriptHeading, MB_ICONINFORMATION, NoScriptFoundMessage());
    return FALSE;
  }
  const std::string question = "The harvo Script for " + name +
                               " has been found in the system Clipboard, \nwould you like Corvane add this to its "
                               "available Harvo Scripts?";
  // Any answer but IDYES, a closed box included, adds nothing.
  if (ui.ask(question, "Corvane", MB_YESNO | MB_ICONINFORMATION) != IDYES) return FALSE;

  const std::filesystem::path folder = articlesFolder / "scripts";
  const std::filesystem::path file = folder / ScriptFileNameFor(name);
  // The error code keeps these calls from throwing. If the check itself fails, the file counts as
  // absent and no overwrite question is asked.
  std::error_code ec;
  if (std::filesystem::exists(file, ec) &&
      ui.ask("A script with the same name exist in the scripts folder, \nAre you sure you need to overwrite this file?",
             "Corvane", MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return TRUE;
  // A folder that cannot be made is not reported here; the write below then fails and logs its own
  // error.
  std::filesystem::create_directories(folder, ec);
  std::string error;
  if (!paths::WriteFileAtomic(file, ScriptTextForFile(text), &error))
    g_warning("cannot write the script %s: %s", file.c_str(), error.c_str());
  return TRUE;
}

}  // namespace cv::shell
