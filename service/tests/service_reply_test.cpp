// The poll reply's frame, the proxy port's fallback and the bullet formatting.
#include <gtest/gtest.h>

#include <string>

#include "service/http_client.h"
#include "service/service_reply.h"

namespace vellamont {
namespace {

const std::string kStart("\x02\0\0\0\0", 5);
const std::string kEnd("\x03\0\0\0\0", 5);
const std::string kFirst("\x04\0\0\0\0", 5);
const std::string kSecond("\x05\0\0\0\0", 5);
const std::string kDot = "\xB7 ";

TEST(ProxyPortFromText, FallsBackTo3128WhenTheTextDoesNotConvert) {
    const std::pair<std::string, int32_t> cases[] = {
        {"8080", 8080}, {"  8080", 8080}, {"$1F90", 8080}, {"0x1F90", 8080}, {"", 3128},
        {"abc", 3128},  {"8080 ", 3128},  {"80a", 3128},   {"99999999999", 3128},
    };
    for (const auto& c : cases) EXPECT_EQ(ProxyPortFromText(c.first), c.second) << '"' << c.first << '"';
}

struct ReplyCase {
    const char* what;
    std::string reply;
    bool showTexts;
    int32_t result;
    std::string nearText;
    std::string nextText;
};

TEST(ParseServiceReply, ReadsTheFrameByExactBytes) {
    const std::string longText(1500, 'n');
    const ReplyCase cases[] = {
        {"plain count", kStart + "12" + kEnd, false, 12, "", ""},
        {"noise outside the frame is ignored", "<html>\x03" + kStart + "3" + kEnd + "trailer" + kStart, false, 3, "", ""},
        {"leading space", kStart + " 12" + kEnd, false, 12, "", ""},
        {"trailing space", kStart + "12 " + kEnd, false, kNoNumber, "", ""},
        {"empty payload", kStart + kEnd, false, kNoNumber, "", ""},
        {"plus sign", kStart + "+7" + kEnd, false, 7, "", ""},
        {"hexadecimal", kStart + "$1F" + kEnd, false, 31, "", ""},
        {"zero", kStart + "0" + kEnd, false, 0, "", ""},
        {"no start marker", "12" + kEnd, false, kNoFrame, "", ""},
        {"no end marker", kStart + "12", false, kNoFrame, "", ""},
        {"end marker only before the start", kEnd + kStart + "12", false, kNoFrame, "", ""},
        {"end marker before and after the start", kEnd + kStart + "5" + kEnd, false, 5, "", ""},
        {"nothing", "", false, kNoFrame, "", ""},
        {"marker without its NUL bytes", std::string("\x02") + "12" + kEnd, false, kNoFrame, "", ""},
        {"a start byte with three NULs is no marker",
         std::string("\x02\0\0\0", 4) + "1" + kStart + "2" + kEnd, false, 2, "", ""},
        {"texts shown", kStart + "0" + kFirst + "dnes" + kSecond + "z\xEDtra" + kEnd, true, 0, kDot + "dnes",
         kDot + "z\xEDtra"},
        {"texts locked", kStart + "0" + kFirst + "dnes" + kSecond + "z\xEDtra" + kEnd, false, 0, "", ""},
        {"no number before the texts means none", kStart + kFirst + "A" + kSecond + "B" + kEnd, true, kNoReminder,
         kDot + "A", kDot + "B"},
        {"no number, texts locked", kStart + kFirst + "A" + kSecond + "B" + kEnd, false, kNoReminder, "", ""},
        {"first-text marker alone keeps the whole payload", kStart + "5" + kFirst + "A" + kEnd, true, kNoNumber, "", ""},
        {"second-text marker alone keeps the whole payload", kStart + "5" + kSecond + "A" + kEnd, true, kNoNumber, "", ""},
        {"second marker before the first gives no near text", kStart + "5" + kSecond + "B" + kFirst + "A" + kEnd,
         true, kNoNumber, "", kDot + "B" + kFirst + "A"},
        {"empty texts", kStart + "2" + kFirst + kSecond + kEnd, true, 2, "", ""},
        {"NUL and high bytes inside the texts",
         kStart + "1" + kFirst + std::string("a\0\xFF", 3) + kSecond + "\x8E" + kEnd, true, 1,
         kDot + std::string("a\0\xFF", 3), kDot + "\x8E"},
        {"second text cut to 1000 before formatting", kStart + "4" + kFirst + "x" + kSecond + longText + kEnd, true,
         4, kDot + "x", kDot + std::string(1000, 'n')},
        {"bad number with texts", kStart + "abc" + kFirst + "A" + kSecond + "B" + kEnd, true, kNoNumber, kDot + "A",
         kDot + "B"},
    };
    for (const ReplyCase& c : cases) {
        const ParsedReply parsed = ParseServiceReply(c.reply, c.showTexts);
        EXPECT_EQ(parsed.result, c.result) << c.what;
        EXPECT_EQ(parsed.NearText, c.nearText) << c.what;
        EXPECT_EQ(parsed.NextText, c.nextText) << c.what;
    }
}

TEST(FormatBullets, TrimsAndStartsEveryLineWithAMiddleDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"x\r\ny", kDot + "x\r\n" + kDot + "y"},
        {"   ", ""},
        {"", ""},
        {"\r\n\t x \r\n", kDot + "x"},
        {"a\r\n\r\nb", kDot + "a\r\n" + kDot + "\r\n" + kDot + "b"},
        {"a\nb\rc", kDot + "a\nb\rc"},  // only CR LF pairs start a line
        {"\x7F" "a\x01", kDot + "a"},
        {"\xB7", kDot + "\xB7"},
        {"\xE8\xE1st", kDot + "\xE8\xE1st"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBullets(c.first), c.second) << '"' << c.first << '"';
}

}  // namespace
}  // namespace vellamont
