// An independent reader of .bv3 books for tests, written from the file layout alone: the Palm
// container, the stream header, every section, block lists, inflated and un-filtered blocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cv::bookc::test {

struct Bv3Category {
  std::string name;
  uint32_t flags = 0;
  uint32_t precision = 0;
  std::string premodifier, postmodifier;
  std::vector<std::string> texts;     // text categories
  std::vector<double> numbers;        // numeric categories
  std::vector<uint32_t> valueStarts;  // value -> paragraphs
  std::vector<uint32_t> valueParagraphs;
  std::vector<uint32_t> paragraphStarts;  // paragraph -> values (several values per paragraph)
  std::vector<uint32_t> paragraphValues;  // the value indexes (one per paragraph when single)
};

struct Bv3Picture {
  uint64_t start = 0;
  uint32_t secondSize = 0, width = 0, height = 0;
  std::string main, second;  // the bytes
};

struct Bv3Book {
  // Container.
  std::string pdbName, pdbType, pdbCreator;
  uint32_t recordCount = 0;
  // Header.
  uint32_t headerEnd = 0;
  uint8_t width = 1, wide = 0, sorted = 0;
  uint32_t smallBlock = 0, largeBlock = 0, paragraphs = 0, anchors = 0, pictures = 0, categories = 0, selections = 0;
  uint64_t streamLength = 0;
  uint32_t bkcolor = 0, background = 0, text = 0, link = 0, vlink = 0;
  std::string charset;
  std::string sectionTags;  // in order
  std::vector<Bv3Category> cats;
  std::vector<std::pair<std::string, std::vector<uint32_t>>> selectionList;
  std::vector<std::string> headings;  // as stored (with marks)
  struct Anchor {
    std::string name;
    uint32_t offset;
  };
  std::vector<Anchor> anchorList;
  std::vector<uint32_t> anchorStarts;
  std::vector<uint32_t> prefixStarts, prefixOrder;
  std::vector<std::string> prefixes;
  std::vector<uint64_t> textOffsets;
  std::vector<uint8_t> paragraphFlags;
  std::vector<std::string> texts;  // per stored paragraph, as in the book (big-endian records)
  std::vector<Bv3Picture> pictureList;
  uint32_t findN = 0, findBits = 0;
  std::vector<uint32_t> segmentStarts;
  std::vector<std::string> ngrams;
  std::vector<std::string> ngramBits;
  uint8_t infoType = 0;
  std::string info;  // the 1024 enciphered bytes
  std::string stream;
};

// Only the Palm container: its record list checked, the records joined into the stream.
bool ReadBv3Container(const std::string& path, Bv3Book& book, std::string& error);
// Reads the whole file; on any inconsistency returns false with the reason in error.
bool ReadBv3(const std::string& path, Bv3Book& book, std::string& error);
// A paragraph text with records shown as "[code payload-hex]" (big-endian numbers as they are).
std::string ShowBookText(const std::string& text, bool wide);
// The characters of a paragraph text or a stored string as UTF-8, records left out: 8-bit units
// are Windows-1252, 16-bit units UTF-16.
std::string BookTextAsUtf8(const std::string& text, bool wide);
// A stored heading as UTF-8, without the mark of a paragraph with anchors.
std::string BookHeadingAsUtf8(const std::string& heading, bool wide);

}  // namespace cv::bookc::test
