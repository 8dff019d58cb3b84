// CBookCompiler: the front end's back half; records paragraphs, categories, selections and
// links of a book in the working database and the paragraph text file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "bookc/BookCategory.h"
#include "bookc/BookMetaHandler.h"
#include "bookc/BookProperties.h"
#include "bookc/BookSelection.h"
#include "bookc/BookTags.h"
#include "bookc/MessageSink.h"
#include "bookc/ParagraphTextTarget.h"
#include "bookc/ProgressSink.h"
#include "bookc/TextBuffer.h"
#include "bookc/Utf8Converter.h"
#include "bookc/Win32File.h"

namespace cv::bookc {

// Paragraph mode: a paragraph is open, or none is.
constexpr int kParagraphOpen = 0;
constexpr int kParagraphNone = 4;

// The working database: one SQLite connection the compile opens (in memory for a book;
// a file for the keep-database debug run). Every text in it is UTF-8.
//   tbl_Para      ROWID = paragraph number; Heading; TextOffsetH/L and TextLength place the
//                 paragraph's text in the text file; SortOrder = place in heading order.
//   tbl_CatDef    one row per category, written at the finish.
//   tbl_ParaProp<CatDefID>(ParaID, ValueID), tbl_ValSet<CatDefID>(CatValID, CatVal, SortOrder).
//   tbl_Links, tbl_Anchors, tbl_Images: rows named by the records of paragraph text.
//   tbl_Selections, tbl_SelectSet<row id>(ParaID): the evaluated selections.
class CBookCompiler : public CUtf8Converter, public CMessageSink, public CProgressSink, public CParagraphTextTarget {
 public:
  CBookCompiler();
  ~CBookCompiler() override;

  bool OpenDatabase(sqlite3* db, CWin32File* textFile, CBookProperties* properties, bool sixteenBit);
  void Reset();

  // Paragraphs.
  void SetParagraphPosition(int line, int column) {
    pendingLine_ = line;
    pendingColumn_ = column;
  }
  int PendingLine() const { return pendingLine_; }
  int PendingColumn() const { return pendingColumn_; }
  bool BeginParagraph(const std::u16string& heading);
  bool FlushParagraph();
  bool Finish();
  bool SortParagraphs();

  // Paragraph text (CParagraphTextTarget): the lexer's characters with the text rules.
  void AppendParagraphChar(char16_t c) override;
  void AppendParagraphText(const uint8_t* bytes, size_t count) override;
  bool IsTagPending() const override { return text_.tagPending; }
  uint64_t TextMark() const override { return text_.Mark(); }
  void BeginTagText();
  void BeginEntityText();
  void CutBackToTagStart();
  void EndPendingTag() { text_.tagPending = false; }
  // The grammar state the tag switches to (the skipped elements), or 0.
  int FinishTag();
  void AddEndTag(const std::u16string& name);
  void AddEntity(const std::u16string& name);
  void MarkLinkStart() { linkStart_ = text_.Length(); }
  void MarkLinkEnd();
  void LinkMarkedText();
  CTagAttributeSet& Attributes() { return attributes_; }
  const CTextBuffer& Text() const { return text_; }

  // Categories.
  void ResetCategoryFlags() {
    pendingFlag_ = 0;
    givenFlags_ = 0;
  }
  bool IsNameGiven() const { return (givenFlags_ & kCatNameGiven) != 0; }
  bool BeginCategory(const std::u16string& name);
  bool SetPendingProperty(uint32_t flag, const std::u16string& tokenText);
  bool IsValueSetFixed() const { return current_ != nullptr && current_->valueSetFixed; }
  bool ApplyProperty(bool on);
  bool SetLimit(double value);
  bool AddFixedValue(const std::u16string& text);
  bool SetModifier(const std::u16string& text, bool isPost);
  bool SetPrecision(int number);
  bool SelectCategory(const std::u16string& name);
  bool SetParagraphValue(const std::u16string& text);
  bool FindMissingRequired(std::u16string& name, std::u16string& heading) const;
  void NumberCategories();

  // Selections. A selection construct starts with no selection named yet.
  void BeginSelectionConstruct();
  bool BeginSelection(const std::u16string& name, int line, int column);
  bool BeginQuery();
  bool AddQueryItem(int item, const std::u16string& text);
  bool EndQuery();

  CBookMetaHandler& Meta() { return meta_; }
  int ParagraphNumber() const { return paragraphNumber_; }
  size_t CategoryCount() const { return categories_.size(); }

 protected:
  int OnListenerAttached(CMessageListener* listener) override;

 private:
  bool EmitTag();
  bool InsertAnchor(const std::u16string& name);

  std::map<std::u16string, std::unique_ptr<CBookCategory>> categories_;
  std::map<std::u16string, std::unique_ptr<CBookSelection>> selections_;
  bool sixteenBit_ = false;
  uint32_t nextCategory_ = 1;
  CTagAttributeSet attributes_;
  uint32_t pendingFlag_ = 0;
  uint32_t givenFlags_ = 0;
  CBookCategory* current_ = nullptr;
  CBookSelection* currentSelection_ = nullptr;
  sqlite3* db_ = nullptr;
  bool lineBreakAllowed_ = true;
  CBookMetaHandler meta_;
  CBookProperties* properties_ = nullptr;
  int depth_ = 0;
  uint32_t comparator_ = kSelEqual;
  uint32_t termCategory_ = 0;
  CTextBuffer text_;
  CWin32File* textFile_ = nullptr;
  int paragraphNumber_ = 0;
  int paragraphLine_ = 0;
  int paragraphColumn_ = 0;
  uint32_t linkStart_ = 0;
  uint32_t linkEnd_ = 0;
  std::optional<std::u16string> heading_;
  uint32_t paragraphFlags_ = 0;
  uint32_t defaultFlags_ = 0;
  int pendingLine_ = 0;
  int pendingColumn_ = 0;
  int paragraphMode_ = kParagraphNone;
};

}  // namespace cv::bookc
