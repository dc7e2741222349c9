// Fuzz target: the gzip member reader on arbitrary backup replies.
//
// Checked besides crashes: only EZDecompressionError escapes; a header
// failure writes nothing; bytes before the output's start position are never
// touched; on success the input stands just after a trailer whose CRC-32 and
// size describe exactly the bytes written, and the name and comment hold no
// zero byte and no more than the kept length. The deflate data the decoder
// hands on (what a backup archives as its entry) is, for a good member,
// exactly the bytes between the header and the trailer, and inflates alone
// to the member's data.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/gzip_reader.h"
#include "common/stream.h"
#include "fuzz/fuzz_support.h"

using namespace vellamont;

namespace {

uint32_t Le32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The reply may follow other bytes in its stream, and the output may hold
    // bytes before its position: the reader must keep to its own part.
    const std::string inputLead = "lead";
    const std::string outputLead = "kept";
    MemoryStream input(inputLead + bytes);
    input.Seek(inputLead.size());
    MemoryStream output(outputLead);
    output.Seek(outputLead.size());

    GzipMemberInfo info;
    std::string message;
    bool ok = false;
    try {
        info = ReadGzipMember(input, output);
        ok = true;
    } catch (const EZDecompressionError& e) {
        message = e.what();
        fuzz::Check(message == EZLibError::MessageFor(e.ErrorCode()), "message and code disagree", message);
        fuzz::Check(e.ErrorCode() < 0, "a failure with a non-negative code");
    } catch (const std::exception& e) {
        fuzz::Fail("an exception other than EZDecompressionError escaped", e.what());
    }

    const std::string& out = output.Bytes();
    fuzz::Check(out.compare(0, outputLead.size(), outputLead) == 0, "bytes before the output position changed");
    const std::string produced = out.substr(outputLead.size());
    if (!ok) {
        // The ten fixed header bytes, when wrong, stop the reader before it writes.
        const bool badFixedHeader = size < 10 || data[0] != 0x1F || data[1] != 0x8B || data[2] != 8 || data[3] >= 32;
        if (badFixedHeader) fuzz::Check(produced.empty(), "a header failure wrote output");
        return 0;
    }

    fuzz::Check(output.Position() == output.Size(), "output not left at its end");
    const uint64_t end = input.Position();
    fuzz::Check(end >= inputLead.size() + 18 && end <= input.Size(), "input position outside the member");
    const std::string& in = input.Bytes();
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(produced.data()), static_cast<uInt>(produced.size()));
    fuzz::Check(Le32(in, end - 8) == static_cast<uint32_t>(crc), "the trailer before the input position has another CRC");
    fuzz::Check(Le32(in, end - 4) == static_cast<uint32_t>(produced.size()), "the trailer has another size");
    fuzz::Check(info.fileName.find('\0') == std::string::npos && info.comment.find('\0') == std::string::npos,
                "a zero byte inside the name or comment");
    fuzz::Check(info.dateTime == 0 || info.dateTime >= 25569.0, "a date before 1970");
    fuzz::Check(info.fileName.size() <= kMaxHeaderText && info.comment.size() <= kMaxHeaderText,
                "a name or comment longer than the kept length");

    // The decoder fed in uneven pieces, its deflate data gathered.
    std::string deflate, again;
    GzipMemberDecoder decoder([&again](const uint8_t* p, size_t n) { again.append(reinterpret_cast<const char*>(p), n); },
                              [&deflate](const uint8_t* p, size_t n) { deflate.append(reinterpret_cast<const char*>(p), n); });
    size_t at = 0, piece = 1;
    while (at < size && !decoder.Complete()) {
        const size_t n = std::min(piece, size - at);
        decoder.Write(data + at, n);
        at += n;
        piece = piece * 3 % 1000 + 1;
    }
    decoder.Finish();
    fuzz::Check(again == produced, "the decoder fed in pieces made other data");
    const size_t memberEnd = static_cast<size_t>(end - inputLead.size());
    fuzz::Check(deflate.size() <= memberEnd - 8 && bytes.compare(memberEnd - 8 - deflate.size(), deflate.size(), deflate) == 0,
                "the deflate data handed on is not the bytes before the trailer");
    z_stream z{};
    fuzz::Check(inflateInit2(&z, -MAX_WBITS) == Z_OK, "inflateInit2");
    std::vector<uint8_t> buffer(produced.size() + 1);
    z.next_in = reinterpret_cast<Bytef*>(deflate.data());
    z.avail_in = static_cast<uInt>(deflate.size());
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(&z, Z_FINISH);
    fuzz::Check(result == Z_STREAM_END && z.avail_in == 0 && z.total_out == produced.size() &&
                    produced.compare(0, produced.size(), reinterpret_cast<const char*>(buffer.data()),
                                     produced.size()) == 0,
                "the deflate data handed on does not inflate alone to the member's data");
    inflateEnd(&z);
    return 0;
}
