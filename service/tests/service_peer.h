// The fixture of the exchange tests against real peers on 127.0.0.1 (the PHP
// stand-in service, tinyproxy, the scripted server, the HTTPS peers): the
// peers' ports from run_with_peers.sh, the accounts, and the helpers
// the fixtures share. Without the driver these tests are skipped.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "service/http_client.h"
#include "service/service_access.h"
#include "testing/codecs/deflate.h"
#include "testing/codecs/hex.h"
#include "testing/test_env.h"

namespace vellamont {
namespace peer_test {

inline const std::string kStart("\x02\0\0\0\0", 5);
inline const std::string kEnd("\x03\0\0\0\0", 5);
inline const std::string kFirst("\x04\0\0\0\0", 5);
inline const std::string kSecond("\x05\0\0\0\0", 5);
inline const std::string kDot = "\xB7 ";

using test_support::Env;

using test_support::ToHex;

class ServicePeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("VELLAMONT_TEST_PHP_PORT").empty())
            GTEST_SKIP() << "real peers not running; ctest runs these through testing/peers/run_with_peers.sh";
        SetExchangeTimeouts(5000, 8000);
        StoreLastError("");
    }
    // The access the fixture's polls and exchanges use, as the program's
    // settings would give it.
    void PutAccess(const ServiceAccess& access) { access_ = access; }
    ServiceAccess access_;

    void TearDown() override { SetExchangeTimeouts(kDefaultConnectTimeoutMs, kDefaultReadTimeoutMs); }

    static std::string Url(const char* portVariable, const std::string& path = "") {
        return "http://127.0.0.1:" + Env(portVariable) + path;
    }
    static ServiceAccess Account(const std::string& url, const std::string& user, const std::string& password,
                                 bool showTexts) {
        ServiceAccess s;
        s.ServiceUrl = url;
        s.UserName = user;
        s.Password = password;
        s.ShowTexts = showTexts;
        return s;
    }
    static ServiceAccess ThroughProxy(ServiceAccess s, const std::string& user, const std::string& password) {
        s.ProxyOn = true;
        s.ProxyHost = "127.0.0.1";
        s.ProxyPort = Env("VELLAMONT_TEST_PROXY_PORT");
        s.ProxyUser = user;
        s.ProxyPassword = password;
        return s;
    }
    // The message a failing exchange throws.
    std::string FailureOf(const std::string& suffix, const ServiceForm& form) {
        try {
            PostServiceForm(access_, suffix, form);
        } catch (const OperationError& e) {
            return e.what();
        }
        return "no failure";
    }
};

// The gzip member a backup reply carries, inflated by zlib: it must end
// where its trailer says.
inline std::string Gunzip(const std::string& data) {
    bool whole = false;
    std::string out = test_support::Inflated(data, 16 + MAX_WBITS, whole);
    EXPECT_TRUE(whole) << "the gzip member does not inflate whole";
    return out;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace peer_test
}  // namespace vellamont
