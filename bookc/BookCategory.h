// CBookCategory: one category of a book with its flags, limits and value set.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "bookc/MessageSink.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc {

enum CategoryFlag : uint32_t {
  kCatNumeric = 0x1,
  kCatMultiple = 0x2,
  kCatDisplayInText = 0x4,
  kCatInternal = 0x8,
  kCatRequired = 0x40,
  kCatNameGiven = 0x80,  // only in the given-properties mask of a catdef
  kCatMax = 0x100,
  kCatMin = 0x200,
  kCatDropdownA = 0x400,
  kCatDropdownB = 0x800,
};

// Created by its catdef, fed by catsets, written once into the working database by the
// compiler's finish. Values are kept by their exact text: values differing in case are two.
class CBookCategory : public CUtf8Converter, public CMessageSink {
 public:
  // More decimals than this say nothing about a double; it also bounds the formatted text.
  static constexpr uint32_t kMaxPrecision = 30;

  CBookCategory(uint32_t catDefId, const std::u16string& name) : catDefId_(catDefId), name_(name) {}

  bool SetMaximum(double value);
  bool SetMinimum(double value);
  std::u16string NormaliseValue(const std::u16string& text);
  bool AddValue(const std::u16string& text, uint32_t& valueId, bool fromDefinition);
  bool Write(sqlite3* db, const std::u16string& name);

  uint32_t flags = 0;
  double maximum = 0.0;
  double minimum = 0.0;
  uint32_t sortOrder = 0;
  bool valueSetFixed = false;
  bool hasValueInParagraph = false;
  std::optional<std::string> premodifier;
  std::optional<std::string> postmodifier;
  uint32_t precision = 0;

  uint32_t CatDefId() const { return catDefId_; }
  const std::u16string& Name() const { return name_; }
  const std::map<std::u16string, uint32_t>& Values() const { return values_; }

 private:
  uint32_t catDefId_;
  uint32_t nextValueId_ = 1;
  std::u16string name_;
  std::map<std::u16string, uint32_t> values_;
};

// The whole text as a decimal number (blanks around allowed), or nothing.
std::optional<double> WholeNumber(const std::u16string& text);
// A-Z folded to a-z, then code units.
int CompareFolded(const std::u16string& a, const std::u16string& b);

}  // namespace cv::bookc
