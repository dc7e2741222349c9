// The digest a file's writer takes of the bytes it writes, for a later
// byte-for-byte read-back.
#pragma once

#include <cstdint>
#include <vector>

namespace vellamont {

// CRC-32s of the consecutive pieces of a file, taken of the bytes as its
// writer handed them to the system: reading the file back and comparing
// proves, byte for byte, that what was stored is what was written. The pieces
// follow the writer's order of work (the headers are written after the data
// they lead), so no CRC needs to be combined.
struct WrittenDigest {
    struct Piece {
        uint64_t length = 0;
        uint32_t crc = 0;
    };
    std::vector<Piece> pieces;  // in file order, covering the whole file

    uint64_t Size() const {
        uint64_t size = 0;
        for (const Piece& piece : pieces) size += piece.length;
        return size;
    }
};

}  // namespace vellamont
