// Helpers shared by the archive tests: scratch folders, file bytes, little-
// endian fields and an independent PKWARE decipher.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "testing/codecs/deflate.h"
#include "testing/test_files.h"

namespace vellamont::test_support {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("vm-zip-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // The folder's path as the program passes paths around.
    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    size_t Count() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path_), {}));
    }

private:
    std::filesystem::path path_;
};


inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s.at(at)) | static_cast<uint8_t>(s.at(at + 1)) << 8);
}
inline uint32_t Le32(const std::string& s, size_t at) { return Le16(s, at) | static_cast<uint32_t>(Le16(s, at + 2)) << 16; }

// Traditional PKWARE decryption, written from APPNOTE 6.1 independently of
// the writer's cipher.
class ZipDecipher {
public:
    explicit ZipDecipher(const std::string& password) {
        for (unsigned char c : password) Update(c);
    }
    uint8_t Decipher(uint8_t cipherByte) {
        const uint32_t t = (k2_ | 2) & 0xFFFF;
        const uint8_t plain = static_cast<uint8_t>(cipherByte ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8));
        Update(plain);
        return plain;
    }
    std::string Decipher(const std::string& data) {
        std::string out = data;
        for (char& c : out) c = static_cast<char>(Decipher(static_cast<uint8_t>(c)));
        return out;
    }

private:
    static uint32_t Step(uint32_t crc, uint8_t b) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        return crc;
    }
    void Update(uint8_t plain) {
        k0_ = Step(k0_, plain);
        k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
        k2_ = Step(k2_, static_cast<uint8_t>(k1_ >> 24));
    }
    uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};


// SQL-like text of about the given size, compressible about as a real dump.
inline std::string SqlDump(size_t bytes, uint32_t seed = 1) {
    static const char* const names[] = {"Nov\xE1k", "Dvo\xF8\xE1k", "\x8A" "ediv\xFD", "Kr\xE1l", "Proch\xE1zka"};
    std::mt19937 random(seed);
    std::string s;
    s.reserve(bytes + 200);
    while (s.size() < bytes) {
        s += "INSERT INTO `upominky` VALUES (" + std::to_string(random() % 1000000) + ",'" + names[random() % 5] +
             "','2024-" + std::to_string(random() % 12 + 1) + "-" + std::to_string(random() % 28 + 1) + "'," +
             std::to_string(random() % 100000) + ",'pozn\xE1mka " + std::to_string(random() % 977) + "');\n";
    }
    s.resize(bytes);
    return s;
}

}  // namespace vellamont::test_support
