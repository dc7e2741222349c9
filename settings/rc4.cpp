// RC4 key schedule and keystream.
#include "settings/rc4.h"

#include <utility>

#include "common/secure_wipe.h"

namespace vellamont {

Rc4::Rc4(const uint8_t* key, size_t keyLength) {
    for (int n = 0; n < 256; ++n) s_[n] = static_cast<uint8_t>(n);
    uint8_t j = 0;
    for (size_t n = 0; n < 256; ++n) {
        j = static_cast<uint8_t>(j + s_[n] + key[n % keyLength]);
        std::swap(s_[n], s_[j]);
    }
}

Rc4::~Rc4() {
    SecureWipe(s_, sizeof s_);
    SecureWipe(&i_, 1);
    SecureWipe(&j_, 1);
}

void Rc4::Apply(uint8_t* data, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        i_ = static_cast<uint8_t>(i_ + 1);
        j_ = static_cast<uint8_t>(j_ + s_[i_]);
        std::swap(s_[i_], s_[j_]);
        data[n] ^= s_[static_cast<uint8_t>(s_[i_] + s_[j_])];
    }
}

}  // namespace vellamont
