// Reading the framed poll reply and formatting its reminder texts.
#include "service/service_reply.h"

#include "service/number_text.h"

namespace vellamont {

namespace {

// Each marker is one control byte followed by four NUL bytes.
const std::string kStartMarker("\x02\0\0\0\0", 5);
const std::string kEndMarker("\x03\0\0\0\0", 5);
const std::string kFirstTextMarker("\x04\0\0\0\0", 5);
const std::string kSecondTextMarker("\x05\0\0\0\0", 5);
constexpr size_t kMarkerLength = 5;

bool IsBlank(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

}  // namespace

std::string FormatBullets(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    if (first == last) return std::string();
    std::string out = "\xB7 ";
    for (size_t i = first; i < last; ++i) {
        out += text[i];
        if (text[i] == '\n' && i > first && text[i - 1] == '\r') out += "\xB7 ";
    }
    return out;
}

ParsedReply ParseServiceReply(const std::string& reply, bool showTexts) {
    ParsedReply parsed;
    const size_t p1 = reply.find(kStartMarker);
    if (p1 == std::string::npos) return parsed;
    const size_t p2 = reply.find(kEndMarker, p1 + 1);
    if (p2 == std::string::npos || p2 < p1 + kMarkerLength) return parsed;
    std::string payload = reply.substr(p1 + kMarkerLength, p2 - p1 - kMarkerLength);

    const size_t q4 = payload.find(kFirstTextMarker);
    const size_t q5 = payload.find(kSecondTextMarker);
    if (q4 != std::string::npos && q5 != std::string::npos) {
        if (showTexts) {
            const size_t nearStart = q4 + kMarkerLength;
            if (q5 > nearStart) parsed.NearText = FormatBullets(payload.substr(nearStart, q5 - nearStart));
            parsed.NextText = FormatBullets(payload.substr(q5 + kMarkerLength, kNextTextLimit));
        }
        payload.resize(q4);
        if (payload.empty()) payload = "9999";
    }
    int32_t days = 0;
    parsed.result = ParseInteger32(payload, days) ? days : kNoNumber;
    return parsed;
}

}  // namespace vellamont
