// The text of the book mark-up exports: the header, category-line normalisation, BV2 entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cv::bookc {

// The fixed export file of the articles folder, written by the exporter and compiled by the job.
inline constexpr std::string_view kExportFileName = "bv3News.txt";

// "<meta>skipnewlines=yes</meta>" and the seven category definitions, LF line ends.
const std::string& BookMarkupHeader();

// The lines of a text-mode file: CR LF ends a line like LF; a last line without an end counts.
std::vector<std::string> SplitTextLines(std::string_view text);
// LF becomes CR LF, as a text-mode file writes it.
std::string ToTextModeLine(std::string_view line);

// The full export's category entries: one with exactly three quotation marks is removed; one
// with none and a blank gets its value quoted (after the first 15 characters, up to the next "</").
void NormaliseExportCategoryLine(std::string& line);
// The archive's: "Category" becomes "Primary Category", "Country" becomes "Region", an
// unquoted Source value is quoted, and an entry with three or more quotation marks is removed.
void NormaliseArchiveCategoryLine(std::string& line);

// "yyyy/mm/dd hh:mm (GMT)" from an article file name's time, or "yyyy/mm/dd " at 00:00.
std::string Bv2DateLine(std::string_view fileName);

struct Bv2ArticleEntry {
  std::string heading;
  std::string body;
};
// An article file's lines as the BV2 archive's entry: heading "title (source)", a date line,
// the body without "<base href=" lines, pictures and TABs.
Bv2ArticleEntry MakeBv2ArticleEntry(std::string_view fileName, const std::vector<std::string>& lines);
// Removes every run from "<img" to the next ">" (to the end when none follows), then every TAB.
void RemovePicturesAndTabs(std::string& body);

}  // namespace cv::bookc
