// Fuzz target: ReadProtected and ReadProtectedOrPlain on arbitrary registry
// data of any type, and the write/read round trip of WriteProtected.
//
// Input: byte 0 picks the value's registry type, byte 1 the length of the user
// name that follows; the rest is the value's data. Checked besides crashes:
// only RegistryError escapes, and exactly for the refused types and sizes;
// texts never exceed what the format can hold; a plain string reads back as
// stored; any text of up to 68 characters without a zero byte survives
// WriteProtected and ReadProtected unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/registry.h"
#include "settings/protected_value.h"

using namespace vellamont;

namespace {

const char kKeyPath[] = "Software\\VellamontFuzz\\Protected";
const char kName[] = "pas";

uint32_t TypeFromByte(uint8_t b) {
    static const uint32_t kTypes[] = {kRegNone, kRegSz, kRegExpandSz, kRegBinary, kRegDword, kRegMultiSz, 5, 11};
    return b < 8 ? kTypes[b] : b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t type = TypeFromByte(data[0]);
    const size_t userLength = std::min<size_t>(data[1], size - 2);
    const std::string userName(reinterpret_cast<const char*>(data) + 2, userLength);
    const std::string stored(reinterpret_cast<const char*>(data) + 2 + userLength, size - 2 - userLength);

    std::unique_ptr<RegistryKey> key = RegistryKey::Create(RegistryRoot::CurrentUser, kKeyPath);
    key->WriteRaw(kName, type, stored);

    const bool refusedType = type == kRegSz || type == kRegExpandSz || type == kRegDword;
    const bool refused = refusedType || stored.size() > kMaxProtectedDataLength;
    std::string text, message;
    const bool read = fuzz::RunCatching([&] { text = ReadProtected(*key, kName, userName); }, message);
    fuzz::Check(read != refused, "ReadProtected refuses the wrong values", message);
    if (!read) {
        fuzz::Check(message == "Invalid data type for 'pas'", "an unexpected refusal message", message);
    } else {
        fuzz::Check(text.size() + 2 * kFillerLength <= kMaxDecryptedTextLength, "a text longer than 69 characters");
        fuzz::Check(text.find('\0') == std::string::npos, "a zero byte inside the text");
        if (stored.size() <= kSaltLength + 2 * kFillerLength) fuzz::Check(text.empty(), "text from a short value");
        // Deciphering does not depend on anything but the data and the user.
        fuzz::Check(ReadProtected(*key, kName, userName) == text, "two reads differ");
    }

    std::string plainOrText;
    const bool readPlain = fuzz::RunCatching([&] { plainOrText = ReadProtectedOrPlain(*key, kName, userName); }, message);
    if (type == kRegSz || type == kRegExpandSz) {
        fuzz::Check(readPlain, "a plain string was refused", message);
        fuzz::Check(plainOrText == stored.substr(0, stored.find('\0')), "a plain string reads back changed");
    } else {
        fuzz::Check(readPlain == read && (!read || plainOrText == text), "ReadProtectedOrPlain differs from ReadProtected");
    }

    // Round trip: the data taken as a value to store (no zero bytes, at most
    // the 68 characters the format holds).
    std::string value;
    for (char c : stored)
        if (c != '\0' && value.size() < kMaxProtectedTextLength) value += c;
    WriteProtected(*key, kName, value, userName);
    fuzz::Check(key->QueryValue(kName).type == kRegBinary, "a protected value that is not binary");
    fuzz::Check(key->ReadRaw(kName).size() == kSaltLength + 2 * kFillerLength + value.size(), "stored length");
    fuzz::Check(ReadProtected(*key, kName, userName) == value, "a written value reads back changed",
                fuzz::Printable(value));
    fuzz::Check(ReadProtectedOrPlain(*key, kName, userName) == value, "a written value reads back changed (or plain)");
    RegistryKey::DeleteTree(RegistryRoot::CurrentUser, "Software\\VellamontFuzz");
    return 0;
}
