// Message sink: positional substitution, the line prefix and the process-wide counters.
#include "bookc/MessageSink.h"

#include <cstdio>
#include <string>

#include "bookc/Utf8Converter.h"

namespace cv::bookc {

namespace {

// One compile runs on the UI thread; these are shared by all its sinks.
int g_warnings = 0;
int g_errors = 0;
// The position stays until the next SetMessagePosition, and a prefixed message from any sink shows
// it.
int g_line = 0;
int g_column = 0;

constexpr char kSeparator = '\x01';

std::string FormatV(const char* format, va_list args) {
  std::string out(512, '\0');
  for (;;) {
    // vsnprintf uses up the list it is given, so each try needs a fresh copy of args.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < out.size()) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
    // Grows in steps of 512 to a size above n, leaving room for the terminating zero: n = 600
    // gives 1024, and so does n = 512. The second try then fits.
    out.resize(out.size() + 512 * ((static_cast<size_t>(n) - out.size()) / 512 + 1));
  }
}

std::vector<std::u16string> FormatArgumentsF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  auto result = FormatMessageArguments(format, args);
  va_end(args);
  return result;
}

// A message without a template still says which message it was, with its arguments.
std::u16string FallbackText(unsigned id, const std::vector<std::u16string>& args) {
  // Id 61228 with arguments a and b gives "Message 61228: a, b".
  std::u16string text = Utf8ToU16("Message " + std::to_string(id));
  for (size_t i = 0; i < args.size(); ++i) {
    text += i == 0 ? u": " : u", ";
    text += args[i];
  }
  return text;
}

}  // namespace

std::vector<std::u16string> FormatMessageArguments(const char* format, va_list args) {
  // The colons are replaced before the values are filled in, which is how a colon inside a value
  // survives. "%d:%d" with 12 and 5 becomes 12, separator, 5, and splits into two arguments.
  std::string marked(format);
  for (char& c : marked) {
    if (c == ':') c = kSeparator;
  }
  std::string text = FormatV(marked.c_str(), args);
  std::vector<std::u16string> result;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(kSeparator, start);
    // The last piece runs to the end of the text. Empty text still yields one empty argument.
    result.push_back(Utf8ToU16(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::u16string SubstitutePositional(std::u16string_view templ, const std::vector<std::u16string>& args) {
  std::u16string out;
  size_t i = 0;
  while (i < templ.size()) {
    char16_t c = templ[i++];
    if (c != u'%') {
      out += c;
      continue;
    }
    if (i >= templ.size()) break;  // a trailing "%" is dropped
    if (templ[i] == u'%') {
      out += u'%';
      ++i;
      continue;
    }
    if (templ[i] < u'0' || templ[i] > u'9') {
      out += u'%';  // the next character is read normally
      continue;
    }
    // Only the first 20 digits make the number; saturate rather than wrap.
    uint64_t k = 0;
    int digits = 0;
    // Takes as many digits as follow, so "%10" is argument ten and not argument one before a "0".
    // Digits after the twentieth are copied as ordinary text.
    while (i < templ.size() && digits < 20 && templ[i] >= u'0' && templ[i] <= u'9') {
      uint64_t d = templ[i] - u'0';
      k = k > (UINT64_MAX - d) / 10 ? UINT64_MAX : k * 10 + d;
      ++i;
      ++digits;
    }
    // "%0" and a saturated number fall outside the range and add nothing.
    if (k >= 1 && k <= args.size()) out += args[k - 1];
  }
  return out;
}

int CMessageSink::AttachListener(CMessageListener* listener) {
  if (busy_) return 1;
  listener_ = listener;
  // Held during the hook, so a hook that attaches to this same sink again gets 1 and the listener
  // just stored stays.
  busy_ = true;
  int result = OnListenerAttached(listener);
  busy_ = false;
  return result;
}

int CMessageSink::OnListenerAttached(CMessageListener*) { return 0; }

void CMessageSink::Report(bool withPrefix, int kind, unsigned id, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportV(withPrefix, kind, id, format, args);
  va_end(args);
}

void CMessageSink::ReportV(bool withPrefix, int kind, unsigned id, const char* format, va_list args) {
  // Without a listener the message is not counted either.
  if (listener_ == nullptr) return;
  std::vector<std::u16string> arguments;
  if (format != nullptr) arguments = FormatMessageArguments(format, args);

  std::u16string message;
  if (const char16_t* templ = listener_->GetString(id)) {
    message = format != nullptr ? SubstitutePositional(templ, arguments) : std::u16string(templ);
  } else {
    // A listener without this text must not make the message, or its count, vanish.
    message = FallbackText(id, arguments);
  }
  if (withPrefix) {
    if (const char16_t* prefix = listener_->GetString(kLinePrefixMessage)) {
      // The prefix is filled in on its own and joined afterwards, so a "%1" that came in through
      // an argument value is not substituted a second time.
      message = SubstitutePositional(prefix, FormatArgumentsF("%d:%d", g_line, g_column)) + message;
    }
  }
  // Counted before Output, so a listener that reads the counters there finds this message
  // included. Information messages change neither counter.
  if (kind == kMessageWarning) {
    ++g_warnings;
  } else if (kind == kMessageError || kind == kMessageSevere) {
    ++g_errors;
  }
  listener_->Output(kind, message);
}

void CMessageSink::ResetCounters() {
  // The message position is left as it was.
  g_warnings = 0;
  g_errors = 0;
}

void CMessageSink::SetMessagePosition(int line, int column) {
  g_line = line;
  g_column = column;
}

int CMessageSink::GetWarningCount() { return g_warnings; }
int CMessageSink::GetErrorCount() { return g_errors; }

int CCompileOptionsLink::AttachProvider(CCompileOptionsProvider* provider) {
  if (busy_) return 1;
  provider_ = provider;
  busy_ = true;
  int result = OnProviderAttached(provider);
  busy_ = false;
  return result;
}

int CCompileOptionsLink::OnProviderAttached(CCompileOptionsProvider*) { return 0; }

bool CCompileOptionsLink::GetSegmentation(uint32_t& size) {
  if (provider_ == nullptr) return false;
  // Set before the call, so the provider sees 16 on entry and may leave it.
  size = 16;
  return provider_->GetFixedSegmentation(size);
}

bool CCompileOptionsLink::ConfirmSort(uint32_t paragraphCount) {
  return provider_ != nullptr && provider_->ConfirmSort(paragraphCount);
}

bool CCompileOptionsLink::SkipPictures() { return provider_ != nullptr && provider_->SkipPictures(); }

}  // namespace cv::bookc
