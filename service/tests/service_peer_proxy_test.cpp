// The exchange through tinyproxy with basic authentication.
#include <gtest/gtest.h>

#include "service/md5.h"
#include "service/service_query.h"
#include "service/tests/service_peer.h"

namespace vellamont {
namespace {

using namespace peer_test;

using ServicePeerProxy = ServicePeer;

TEST_F(ServicePeerProxy, RightCredentialsPassTheFormThrough) {
    const ServiceAccess s = ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", true),
                                    Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD"));
    PutAccess(s);
    EXPECT_EQ(QueryService(access_), 3);
    const std::string reply = PostServiceForm(access_, kPollSuffix, PollForm(s));
    EXPECT_EQ(reply.substr(0, reply.find('\n')),
              "received nam=" + ToHex("tester") + " pas=" + ToHex(PasswordDigest("heslo")) +
                  " zob=31 neco=580d0a fields=4");
}

TEST_F(ServicePeerProxy, PortWithLeadingSpacesIsStillTheProxyPort) {
    ServiceAccess s = ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false),
                              Env("VELLAMONT_TEST_PROXY_USER"), Env("VELLAMONT_TEST_PROXY_PASSWORD"));
    s.ProxyPort = "   " + s.ProxyPort;
    PutAccess(s);
    EXPECT_EQ(QueryService(access_), 3);
}

TEST_F(ServicePeerProxy, WrongOrMissingCredentialsEndAsTheProxysStatusLine) {
    const std::pair<std::string, std::string> credentials[] = {
        {Env("VELLAMONT_TEST_PROXY_USER"), "wrong"}, {"", ""}, {"nobody", Env("VELLAMONT_TEST_PROXY_PASSWORD")}};
    for (const auto& c : credentials) {
        PutAccess(ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false), c.first,
                                 c.second));
        EXPECT_EQ(QueryService(access_), kExchangeFailed);
        // tinyproxy answers 407 without credentials and 401 for wrong ones.
        const std::string error = GetPollOutcome().LastError;
        EXPECT_TRUE(error == "HTTP/1.0 407 Proxy Authentication Required" || error == "HTTP/1.0 401 Unauthorized")
            << error;
    }
}

TEST_F(ServicePeerProxy, ProxySwitchedOffOrWithoutHostGoesStraightToTheService) {
    ServiceAccess off = ThroughProxy(Account(Url("VELLAMONT_TEST_PHP_PORT"), "tester", "heslo", false), "x", "y");
    off.ProxyOn = false;
    off.ProxyPort = Env("VELLAMONT_TEST_CLOSED_PORT");
    PutAccess(off);
    EXPECT_EQ(QueryService(access_), 3);
    ServiceAccess noHost = off;
    noHost.ProxyOn = true;
    noHost.ProxyHost = "";
    PutAccess(noHost);
    EXPECT_EQ(QueryService(access_), 3);
}

}  // namespace
}  // namespace vellamont
