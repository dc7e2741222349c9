// Case folding of Windows-1250 text and the comparisons that ignore case.
#pragma once

#include <string>

namespace vellamont {

// Which letters fold. Protocol words, registry names and archive names fold
// the 26 ASCII letters alone; Windows paths fold the accented capitals of code
// page 1250 too, since Czech folder names compare without regard to case.
enum class CaseFolding { Ascii, CodePage1250 };

// The lower case of one Windows-1250 byte; anything else stays as it is.
char FoldCase(char c, CaseFolding folding = CaseFolding::Ascii);
std::string FoldCase(std::string text, CaseFolding folding = CaseFolding::Ascii);

bool SameIgnoringCase(const std::string& a, const std::string& b, CaseFolding folding = CaseFolding::Ascii);
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix,
                            CaseFolding folding = CaseFolding::Ascii);
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix,
                          CaseFolding folding = CaseFolding::Ascii);

// -1, 0 or 1 as the folded texts order byte by byte (unsigned), a text that
// is a prefix of the other coming first.
int CompareIgnoringCase(const std::string& a, const std::string& b, CaseFolding folding = CaseFolding::Ascii);

}  // namespace vellamont
