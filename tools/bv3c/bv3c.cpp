// bv3c: compiles a book mark-up file into a BV3 book, printing the compiler's messages.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bookc/BookCompileJob.h"
#include "bookc/BookMarkupParser.h"
#include "bookc/Bv2BookReader.h"
#include "bookc/Bv2BookSource.h"
#include "bookc/BookMessages.h"
#include "bookc/FileBookSource.h"
#include "bookc/MessagePump.h"
#include "bookc/Utf8Converter.h"
#include "platform/GuardedMain.h"

namespace {

using namespace cv::bookc;

constexpr const char* kUsage =
    "usage: bv3c [options] SOURCE OUT.bv3\n"
    "Compiles the book mark-up file SOURCE, or the BV2 book SOURCE, into the BV3 book OUT.bv3.\n"
    "A BV2 book is told by its first bytes (or by a name ending in \".bv\") and only read.\n"
    "Every message of the compiler is printed as one line \"MSG <id> <kind> <text>\" (kinds:\n"
    "0 warning, 1 error, 2 severe, 3 information), then the statistics. Only the first 1000\n"
    "warnings are printed; the last line is then \"MORE <n> warnings not shown\". Nothing is\n"
    "left at OUT.bv3 when the compile fails. A source that is well-formed UTF-8 is read as UTF-8,\n"
    "any other as Windows-1252; characters outside Windows-1252 make a book of 16-bit characters.\n"
    "options:\n"
    "  --articles DIR    the articles folder pictures may come from (default: the data root's)\n"
    "  --keep-db FILE    also save the working database to FILE after the parse (for inspection)\n"
    "  --info-key HEX    the 16-byte key of the information block, as 32 hexadecimal digits\n"
    "  --quiet           print warnings and errors only\n"
    "Ctrl-C (or SIGTERM) stops the compile; no book is left then either.\n"
    "exit status: 0 book written, 1 compile failed or stopped, 2 bad usage\n";

class PrintingListener : public CMessageListener {
 public:
  // A page of bad links can give a warning each, a hundred thousand lines that hide the errors
  // and the statistics; past this many only their number is told, at the end.
  static constexpr unsigned kMaxWarnings = 1000;

  void OnProgress(int, unsigned) override {}
  void Output(int kind, const std::u16string& text) override {
    if (quiet && kind == kMessageInformation) return;
    if (kind == kMessageWarning && ++warnings > kMaxWarnings) return;
    std::printf("MSG %u %d %s\n", lastId, kind, U16ToUtf8(text).c_str());
  }
  void PrintWarningsLeftOut() const {
    if (warnings > kMaxWarnings) std::printf("MORE %u warnings not shown\n", warnings - kMaxWarnings);
  }
  const char16_t* GetString(unsigned id) override {
    if (id != kLinePrefixMessage) lastId = id;
    return BookMessageText(id);
  }
  unsigned lastId = 0;
  unsigned warnings = 0;
  bool quiet = false;
};

// Ctrl-C or a termination request stops the compile the way the program's stop command does:
// it ends at its next check, reports the stop and leaves no book and no temporary files.
extern "C" void StopCompile(int) { CompileRunningFlag = false; }

bool ParseKey(const char* hex, uint8_t key[16]) {
  if (std::strlen(hex) != 32) return false;
  for (int i = 0; i < 16; ++i) {
    unsigned v = 0;
    if (std::sscanf(hex + 2 * i, "%2x", &v) != 1) return false;
    key[i] = static_cast<uint8_t>(v);
  }
  return true;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args;
  std::string articles, keepDb;
  uint8_t key[16];
  bool haveKey = false;
  PrintingListener listener;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if ((a == "--articles" || a == "--keep-db" || a == "--info-key") && i + 1 < argc) {
      const char* v = argv[++i];
      if (a == "--articles") articles = v;
      if (a == "--keep-db") keepDb = v;
      if (a == "--info-key") {
        if (!ParseKey(v, key)) {
          std::fprintf(stderr, "bv3c: --info-key takes 32 hexadecimal digits\n");
          return 2;
        }
        haveKey = true;
      }
    } else if (a == "--quiet") {
      listener.quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "bv3c: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      args.push_back(a);
    }
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "bv3c: a source and an output file are needed\n%s", kUsage);
    return 2;
  }
  // One line per message as it comes, also when the output is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGINT, StopCompile);
  std::signal(SIGTERM, StopCompile);
  CFileBookSource fileSource;
  CBv2BookSource bv2Source;
  // Whatever its name ("news2.bv2", "book.dat"), a BV2 book is a BV2 book: read as mark-up it
  // would only give a wrong message about its binary bytes.
  const bool bv2 = CBookCompileJob::HasExtension(args[0], ".bv") || CBv2BookReader::HasBv2Signature(args[0]);
  CBookSource& source = bv2 ? static_cast<CBookSource&>(bv2Source) : fileSource;
  CBookMarkupParser parser;
  parser.CMessageSink::AttachListener(&listener);
  parser.CProgressSink::AttachListener(&listener);
  if (!articles.empty()) parser.SetArticlesFolder(articles);
  if (!keepDb.empty()) parser.SetKeepDatabase(keepDb);
  if (haveKey) parser.SetInfoKey(key);
  const bool ok = parser.Compile(&source, Utf8ToU16(args[0]), Utf8ToU16(args[1]), false);
  listener.PrintWarningsLeftOut();
  if (!ok && bv2 && bv2Source.GetOpenResult() != kBv2Opened) {
    std::fprintf(stderr, "bv3c: %s is not a readable BV2 book (%s)\n", args[0].c_str(),
                 bv2Source.GetOpenResult() == kBv2CannotOpen ? "cannot open it" : "unsupported or damaged");
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  return cv::GuardedMain("bv3c", 1, [&] { return Run(argc, argv); });
}
