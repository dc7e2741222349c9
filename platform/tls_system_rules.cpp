// The protocol choice per Windows version and the close rule under wine.
#include "platform/tls_system_rules.h"

#include <vector>

namespace vellamont {

TlsProtocolChoice ChooseTlsProtocols(const WindowsVersion& version, const TlsCredentialRefusals& refused) {
    TlsProtocolChoice choice;
    const bool atLeast61 = version.major > 6 || (version.major == 6 && version.minor >= 1);
    if (!atLeast61) {
        choice.enabledProtocols = kTlsProtocolTls10Client;
        return choice;
    }
    choice.strongCrypto = !refused.strongCrypto;
    if (version.major >= 10 && version.build >= kFirstBuildWithSchCredentials && !refused.modernLayout) {
        choice.layout = TlsCredentialLayout::SchCredentials;
        choice.disabledProtocols = kTlsProtocolSsl2Client | kTlsProtocolSsl3Client;
        return choice;
    }
    choice.enabledProtocols = kTlsProtocolTls10Client | kTlsProtocolTls11Client | kTlsProtocolTls12Client;
    return choice;
}

bool EmptyRecordEndsStream(bool underWine, bool lastRecordEmpty, bool bytesPending) {
    return underWine && lastRecordEmpty && !bytesPending;
}

namespace {

// Four decimal parts of 0..255 without leading zeros (which some parsers
// read as octal); empty otherwise.
std::string Ipv4Bytes(const std::string& text) {
    std::string bytes;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return "";
            ++at;
        }
        const size_t start = at;
        unsigned value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3)
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 255 || (at - start > 1 && text[start] == '0')) return "";
        bytes.push_back(static_cast<char>(value));
    }
    return at == text.size() ? bytes : "";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Groups of up to four hex digits split by ':', one "::" for a run of
// zeros, and a dotted IPv4 address as the last 32 bits.
std::string Ipv6Bytes(const std::string& text) {
    std::vector<unsigned> head, tail;
    std::vector<unsigned>* groups = &head;
    bool compressed = false;
    size_t at = 0;
    if (text.compare(0, 2, "::") == 0) {
        compressed = true;
        groups = &tail;
        at = 2;
    }
    std::string ipv4;
    while (at < text.size()) {
        const size_t end = text.find(':', at);
        const std::string group = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos && group.find('.') != std::string::npos) {
            ipv4 = Ipv4Bytes(group);
            if (ipv4.empty()) return "";
            at = text.size();
            break;
        }
        if (group.empty() || group.size() > 4) return "";
        unsigned value = 0;
        for (char c : group) {
            const int digit = HexDigit(c);
            if (digit < 0) return "";
            value = value * 16 + static_cast<unsigned>(digit);
        }
        groups->push_back(value);
        if (end == std::string::npos) {
            at = text.size();
            break;
        }
        at = end + 1;
        if (at < text.size() && text[at] == ':') {
            if (compressed) return "";
            compressed = true;
            groups = &tail;
            ++at;
        } else if (at == text.size()) {
            return "";  // a single trailing ':'
        }
    }
    const size_t count = head.size() + tail.size() + (ipv4.empty() ? 0 : 2);
    if (compressed ? count > 7 : count != 8) return "";
    std::string bytes;
    for (unsigned g : head) bytes += {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    bytes.append(2 * (8 - count), '\0');
    for (unsigned g : tail) bytes += {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    return bytes + ipv4;
}

}  // namespace

std::string AddressBytes(const std::string& host) {
    if (host.find(':') != std::string::npos) return Ipv6Bytes(host);
    return Ipv4Bytes(host);
}

}  // namespace vellamont
