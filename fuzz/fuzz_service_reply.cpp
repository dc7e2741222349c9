// Fuzz target: the poll reply frame (ParseServiceReply), the integer
// conversion it shares with the proxy port, and the bullet formatting.
//
// Input: the reply body as the exchange delivers it. Checked besides crashes:
// the day count does not depend on whether texts are shown, texts appear only
// when shown, FormatBullets keeps the trimmed text and only adds bullets, and
// ParseInteger32 agrees with an independent reading of the same rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "service/number_text.h"
#include "service/service_reply.h"

using namespace vellamont;

namespace {

const std::string kBullet = "\xB7 ";

bool Blank(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
}

// Removes the bullets FormatBullets adds: the leading one and one after
// every CR LF.
std::string WithoutBullets(const std::string& formatted) {
    fuzz::Check(formatted.compare(0, kBullet.size(), kBullet) == 0, "a formatted text without its first bullet",
                fuzz::Printable(formatted));
    std::string out;
    for (size_t i = kBullet.size(); i < formatted.size(); ++i) {
        out += formatted[i];
        if (formatted[i] == '\n' && out.size() >= 2 && out[out.size() - 2] == '\r') {
            fuzz::Check(formatted.compare(i + 1, kBullet.size(), kBullet) == 0, "a line without its bullet",
                        fuzz::Printable(formatted));
            i += kBullet.size();
        }
    }
    return out;
}

void CheckBullets(const std::string& text) {
    const std::string formatted = FormatBullets(text);
    size_t first = 0, last = text.size();
    while (first < last && Blank(text[first])) ++first;
    while (last > first && Blank(text[last - 1])) --last;
    const std::string trimmed = text.substr(first, last - first);
    if (trimmed.empty()) {
        fuzz::Check(formatted.empty(), "a blank text formatted to something", fuzz::Printable(formatted));
        return;
    }
    fuzz::Check(WithoutBullets(formatted) == trimmed, "FormatBullets changed the text", fuzz::Printable(text));
}

// The integer rules read once more, digit by digit with a wide accumulator.
bool ReferenceInteger(const std::string& s, int64_t& value) {
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    int sign = 1;
    if (s[i] == '+' || s[i] == '-') sign = s[i++] == '-' ? -1 : 1;
    int base = 10;
    if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        i += 1;
    }
    if (i >= s.size()) return false;
    int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        magnitude = magnitude * base + digit;
        if (magnitude > (int64_t{1} << 31)) return false;
    }
    value = sign * magnitude;
    return value >= INT32_MIN && value <= INT32_MAX;
}

void CheckInteger(const std::string& text) {
    int32_t value = 12345;
    const bool ok = ParseInteger32(text, value);
    int64_t expected = 0;
    const bool expectedOk = ReferenceInteger(text, expected);
    fuzz::Check(ok == expectedOk, "ParseInteger32 accepts differently", fuzz::Printable(text));
    if (ok) fuzz::Check(value == expected, "ParseInteger32 reads a different number", fuzz::Printable(text));
    if (!ok) fuzz::Check(value == 12345, "ParseInteger32 changed the value of a failed conversion");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);

    const ParsedReply shown = ParseServiceReply(reply, true);
    const ParsedReply hidden = ParseServiceReply(reply, false);
    fuzz::Check(shown.result == hidden.result, "the day count depends on ShowTexts");
    fuzz::Check(hidden.NearText.empty() && hidden.NextText.empty(), "texts filled while ShowTexts is off");
    const size_t start = reply.find(std::string("\x02\0\0\0\0", 5));
    const bool framed = start != std::string::npos &&
                        reply.find(std::string("\x03\0\0\0\0", 5), start + 1) != std::string::npos;
    if (!framed) fuzz::Check(shown.result == kNoFrame, "a reply without a frame gave a day count");
    // The second text is cut to 1000 characters before its bullets are added.
    if (!shown.NextText.empty()) {
        const std::string plain = WithoutBullets(shown.NextText);
        fuzz::Check(plain.size() <= kNextTextLimit, "NextText longer than 1000 characters");
    }
    if (!shown.NearText.empty()) WithoutBullets(shown.NearText);

    CheckBullets(reply);
    CheckInteger(reply);
    return 0;
}
