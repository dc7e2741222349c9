// Registry values kept enciphered (the account and proxy passwords and the
// marker that unlocks reminder texts): an 8-byte salt, then RC4 of the text
// wrapped in random hexadecimal filler, keyed by HAVAL of salt and passphrase.
#pragma once

#include <cstddef>
#include <string>

#include "common/stream.h"
#include "platform/registry.h"
#include "settings/haval.h"

namespace vellamont {

inline constexpr size_t kSaltLength = 8;
inline constexpr size_t kFillerLength = 16;  // 8 random bytes as hex digits
// The plaintext holds at most 100 bytes, fillers included.
inline constexpr size_t kMaxProtectedTextLength = 68;
// Longer stored data is refused as not ours.
inline constexpr size_t kMaxProtectedDataLength = 200;
// Of a decrypted value only this many bytes are looked at.
inline constexpr size_t kMaxDecryptedTextLength = 101;
inline constexpr size_t kMaxPassphraseLength = 44;

// The build's prefix followed by the user name, cut to 44 characters. The key
// of every protected value depends on the user name current at the time, so
// the caller passes it (the loader holds it before the settings are replaced).
std::string BuildPassphrase(const std::string& userName);

// HAVAL of the salt followed by the passphrase: the 256-bit RC4 key.
HavalDigest KeyDigest(const uint8_t* salt, const std::string& passphrase);

// Replace the stream's whole content by salt + ciphertext, or by the
// plaintext after the salt, and rewind it. False when something failed; a
// stream shorter than the salt is left as it was.
bool EncryptInPlace(MemoryStream& stream, const std::string& userName);
bool DecryptInPlace(MemoryStream& stream, const std::string& userName);

// Stores value (at most 68 characters) as the REG_BINARY value name, replacing
// any value of that name. A longer value, or a failed encryption, raises
// "Failed to set data" and leaves the stored value as it was.
void WriteProtected(RegistryKey& key, const std::string& name, const std::string& value,
                    const std::string& userName);

// The text of a protected value; empty for a missing value, one shorter than
// the salt, or one whose text is 32 characters or fewer. REG_SZ, REG_EXPAND_SZ
// and REG_DWORD values, and any over 200 bytes, raise "Invalid data type".
// A wrong key gives garbage, not an error.
std::string ReadProtected(const RegistryKey& key, const std::string& name, const std::string& userName);

// A plain string value as stored; any other type as ReadProtected.
std::string ReadProtectedOrPlain(const RegistryKey& key, const std::string& name, const std::string& userName);

}  // namespace vellamont
