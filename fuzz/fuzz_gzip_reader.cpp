// Fuzz target: the gzip member reader on arbitrary backup replies.
//
// Checked besides crashes: only EZDecompressionError escapes; a header
// failure writes nothing; bytes before the output's start position are never
// touched; on success the input stands just after a trailer whose CRC-32 and
// size describe exactly the bytes written, and the name and comment hold no
// zero byte.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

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
    return 0;
}
