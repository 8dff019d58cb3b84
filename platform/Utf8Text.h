// Text as sites and older files hold it, turned into the program's UTF-8; character references
// read as the characters they name; letters compared without regard to case in every script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// Well-formed UTF-8: no stray or missing continuation byte, no over-long form, no surrogate,
// nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text);

// One code point as UTF-8, appended to out; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, uint32_t codePoint);

// The character a byte of the Windows-1252 code page stands for (the five unassigned bytes keep
// their values).
uint32_t Windows1252Char(unsigned char byte);
// Bytes of the Windows-1252 code page as UTF-8 (the five unassigned bytes keep their values).
std::string Windows1252ToUtf8(std::string_view bytes);

// Text the program wrote itself: UTF-8 as it stands, and anything that is not well-formed UTF-8
// came from an older version, which wrote the Windows-1252 code page.
std::string TextAsUtf8(std::string_view bytes);

// Bytes in the named character set as UTF-8. Latin-1 and ASCII are read as Windows-1252, as
// browsers do. Nothing when the set is unknown or the bytes do not fit it.
std::optional<std::string> CharsetToUtf8(std::string_view bytes, std::string_view charset);

// Every character reference of HTML, named ("&eacute;", "&rsquo;"), decimal ("&#8220;") or
// hexadecimal ("&#x201D;"), replaced by its character in UTF-8. A named one needs its ';'; a
// numeric one ends with its digits. Numbers 128 to 159 name the Windows-1252 characters, as
// browsers read them; zero, surrogates and numbers beyond U+10FFFF give U+FFFD. Anything else
// (a lone '&', an unknown name) stays as written.
std::string DecodeCharacterReferences(std::string_view text);

// The text with the case of every letter folded, for comparing without regard to case: ASCII
// letters become lower case as before, other scripts fold by Unicode's rules ("Ж" as "ж",
// "ß" as "ss"). Text that is not well-formed UTF-8 has only its ASCII letters lowered.
std::string FoldCase(std::string_view text);

}  // namespace cv
