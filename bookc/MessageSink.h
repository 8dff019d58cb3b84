// Message listener interface, message sink with positional arguments, and the compile-options link.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv::bookc {

// Message kinds.
constexpr int kMessageWarning = 0;
constexpr int kMessageError = 1;
constexpr int kMessageSevere = 2;
constexpr int kMessageInformation = 3;

// Progress kinds of CMessageListener::OnProgress.
constexpr int kProgressBegin = 0;
constexpr int kProgressPercent = 1;
constexpr int kProgressEnd = 2;

// The id of the line prefix "Line %1 : Col %2 : ".
constexpr unsigned kLinePrefixMessage = 61248;

// Whoever shows the compiler's messages and progress. Not owned by the sinks.
class CMessageListener {
 public:
  virtual ~CMessageListener() = default;
  virtual void OnProgress(int kind, unsigned value) = 0;
  virtual void Output(int kind, const std::u16string& text) = 0;
  // The template for a message id, owned by the listener; null when it has none.
  virtual const char16_t* GetString(unsigned id) = 0;
};
using CProgressListener = CMessageListener;

// Base of every class that reports messages. The counters and the message position are
// shared by every sink of the process: a compile counts across all its parts.
class CMessageSink {
 public:
  CMessageSink() = default;
  virtual ~CMessageSink() = default;
  CMessageSink(const CMessageSink&) = delete;
  CMessageSink& operator=(const CMessageSink&) = delete;

  // Stores the listener and tells the derived class; a re-entrant attach answers 1 and does nothing.
  int AttachListener(CMessageListener* listener);
  CMessageListener* GetListener() const { return listener_; }

  // format is printf-style; its ":" separate the positional arguments %1, %2, ... of the
  // template. %s arguments are UTF-8. A null format means the template as it is.
  void Report(bool withPrefix, int kind, unsigned id, const char* format = nullptr, ...)
      __attribute__((format(printf, 5, 6)));
  void ReportV(bool withPrefix, int kind, unsigned id, const char* format, va_list args);

  static void ResetCounters();
  static void SetMessagePosition(int line, int column);
  static int GetWarningCount();
  static int GetErrorCount();

 protected:
  // Derived classes hand the listener on to their members here.
  virtual int OnListenerAttached(CMessageListener* listener);

 private:
  CMessageListener* listener_ = nullptr;
  bool busy_ = false;
};

// The arguments of a message: the format run printf-style, then split at the format's own ":"
// (a ":" inside a value does not split).
std::vector<std::u16string> FormatMessageArguments(const char* format, va_list args);

// Replaces %k in the template with argument k (1-based); an argument that does not exist is
// dropped, "%%" gives "%", a "%" before any other character stays, a trailing "%" is dropped.
std::u16string SubstitutePositional(std::u16string_view templ, const std::vector<std::u16string>& args);

// What the writer asks of the import options.
class CCompileOptionsProvider {
 public:
  virtual ~CCompileOptionsProvider() = default;
  virtual bool GetFixedSegmentation(uint32_t& size) = 0;
  virtual bool ConfirmSort(uint32_t paragraphCount) = 0;
  virtual bool SkipPictures() = 0;
};

// Base of the classes that ask compile options; without a provider every option takes its default.
class CCompileOptionsLink {
 public:
  CCompileOptionsLink() = default;
  virtual ~CCompileOptionsLink() = default;
  CCompileOptionsLink(const CCompileOptionsLink&) = delete;
  CCompileOptionsLink& operator=(const CCompileOptionsLink&) = delete;

  int AttachProvider(CCompileOptionsProvider* provider);
  CCompileOptionsProvider* GetProvider() const { return provider_; }

  // No provider: false and size untouched. Otherwise size is 16 unless the provider sets it.
  bool GetSegmentation(uint32_t& size);
  bool ConfirmSort(uint32_t paragraphCount);
  bool SkipPictures();

 protected:
  virtual int OnProviderAttached(CCompileOptionsProvider* provider);

 private:
  CCompileOptionsProvider* provider_ = nullptr;
  bool busy_ = false;
};

}  // namespace cv::bookc
