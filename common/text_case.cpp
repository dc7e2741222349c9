// Case folding of Windows-1250 text: ASCII letters, or every letter of the code page.
#include "common/text_case.h"

#include <algorithm>

namespace vellamont {

namespace {

unsigned char FoldByte(unsigned char c, CaseFolding folding) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (folding == CaseFolding::Ascii) return c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);  // 0xD7 is the sign ×
    switch (c) {
    case 0x8A: case 0x8C: case 0x8D: case 0x8E: case 0x8F: return static_cast<unsigned char>(c + 0x10);  // Š Ś Ť Ž Ź
    case 0xA3: return 0xB3;  // Ł
    case 0xA5: return 0xB9;  // Ą
    case 0xAA: return 0xBA;  // Ş
    case 0xAF: return 0xBF;  // Ż
    case 0xBC: return 0xBE;  // Ľ
    default: return c;
    }
}

unsigned char Folded(char c, CaseFolding folding) { return FoldByte(static_cast<unsigned char>(c), folding); }

bool SameAt(const std::string& text, size_t offset, const std::string& part, CaseFolding folding) {
    for (size_t i = 0; i < part.size(); ++i)
        if (Folded(text[offset + i], folding) != Folded(part[i], folding)) return false;
    return true;
}

}  // namespace

char FoldCase(char c, CaseFolding folding) { return static_cast<char>(Folded(c, folding)); }

std::string FoldCase(std::string text, CaseFolding folding) {
    for (char& c : text) c = FoldCase(c, folding);
    return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b, CaseFolding folding) {
    return a.size() == b.size() && SameAt(a, 0, b, folding);
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix, CaseFolding folding) {
    return prefix.size() <= text.size() && SameAt(text, 0, prefix, folding);
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix, CaseFolding folding) {
    return suffix.size() <= text.size() && SameAt(text, text.size() - suffix.size(), suffix, folding);
}

int CompareIgnoringCase(const std::string& a, const std::string& b, CaseFolding folding) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = Folded(a[i], folding);
        const unsigned char cb = Folded(b[i], folding);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace vellamont
