// CBookSelection: a named query over category values, kept as an expression and evaluated
// into a set table of paragraph numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bookc/MessageSink.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc {

enum SelectionNodeKind : uint32_t {
  kSelLess = 0,
  kSelGreater = 1,
  kSelLessEqual = 2,
  kSelGreaterEqual = 3,
  kSelEqual = 4,
  kSelNotEqual = 5,
  kSelOpen = 6,
  kSelClose = 7,
  kSelAnd = 8,
  kSelOr = 9,
  kSelNot = 10,
  kSelTemporary = 11,
};

const char* SelectionComparator(uint32_t kind);

struct SelectionNode {
  uint32_t category = 0;  // CatDefID of a term; the number of a temporary set
  uint32_t kind = 0;
  std::u16string value;
};

class CBookSelection : public CUtf8Converter, public CMessageSink {
 public:
  CBookSelection(int line, int column) : line_(line), column_(column) {}

  void AddOperator(uint32_t kind) { nodes_.push_back({0, kind, {}}); }
  void AddTerm(uint32_t category, uint32_t comparator, const std::u16string& value) {
    nodes_.push_back({category, comparator, value});
  }
  void ToPostfix();
  // A malformed expression (an operator without its operands, operands without an operator)
  // is reported and fails; it never reaches past the evaluation stack.
  bool Write(sqlite3* db, const std::u16string& name);

  bool IsEmpty() const { return nodes_.empty(); }
  const std::vector<SelectionNode>& Nodes() const { return nodes_; }
  int Line() const { return line_; }
  int Column() const { return column_; }

 private:
  std::vector<SelectionNode> nodes_;
  int line_;
  int column_;
};

}  // namespace cv::bookc
