/*
 * Checks the digest verifier against one request whose right answer is known, and then the text of
 * the challenge it hands out. The fixture fixes realm, nonce and opaque, so the expected response
 * can be a constant; the rejection cases start from that accepted request and spoil it. The last
 * test instead lets the verifier choose its own nonce and opaque.
 */
#include <gtest/gtest.h>


#include "DigestVerifier.h"

namespace {

using vt::testing::DigestVerifier;

// The worked example of RFC 2617, section 3.5.
const char* const kRealm = "testrealm@host.com";
const char* const kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
const char* const kOpaque = "5ccc069c403ebaf9f0171e9517f40e41";
const char* const kUri = "/dir/index.html";

// The response is a hash that also covers the nc, cnonce and qop written here, so changing one of
// them invalidates the digests below. Realm and opaque repeat kRealm and kOpaque and must change
// together with them.
std::string authorization(const std::string& user, const std::string& nonce,
                          const std::string& uri, const std::string& response) {
    return "Digest username=\"" + user + "\", realm=\"testrealm@host.com\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"" +
           response + "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
}

class DigestVerifierTest : public ::testing::Test {
protected:
    DigestVerifierTest() : verifier(kRealm, kNonce, kOpaque) {
        verifier.addUser("Mufasa", "Circle Of Life");
    }
    DigestVerifier verifier;
};

TEST_F(DigestVerifierTest, AcceptsTheKnownAnswer) {
    auto user = verifier.verify(
        "GET", kUri, authorization("Mufasa", kNonce, kUri, "6629fae49393a05397450978507c4ef1"));
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ("Mufasa", *user);
}

TEST_F(DigestVerifierTest, RejectsWhatDoesNotVerify) {
    struct Case {
        const char* name;
        std::string method;
        std::string uri;
        std::string header;
    };
    const std::string good = "6629fae49393a05397450978507c4ef1";
    // The first five keep a complete header and differ in one point. "wrong response" swaps the
    // leading 6 for a 0, so the digest still has 32 digits and fails by its value, not its length.
    // "other method" and "digest of another URI" leave the header as accepted and change the
    // request it comes with.
    const Case cases[] = {
        {"wrong response", "GET", kUri, authorization("Mufasa", kNonce, kUri, "0" + good.substr(1))},
        {"other method", "POST", kUri, authorization("Mufasa", kNonce, kUri, good)},
        {"digest of another URI", "GET", "/other", authorization("Mufasa", kNonce, kUri, good)},
        {"stale nonce", "GET", kUri, authorization("Mufasa", "abc", kUri, good)},
        {"unknown user", "GET", kUri, authorization("Scar", kNonce, kUri, good)},
        {"basic scheme", "GET", kUri, "Basic TXVmYXNhOkNpcmNsZSBPZiBMaWZl"},
        {"empty", "GET", kUri, ""},
        {"scheme only", "GET", kUri, "Digest "},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(verifier.verify(c.method, c.uri, c.header).has_value()) << c.name;
    }
}

TEST(DigestVerifierChallenge, HasTheFixedShapeAndOneNoncePerInstance) {
    DigestVerifier verifier("VantrelService");
    const std::string parameters = verifier.challengeParameters();
    // realm="VantrelService", nonce="<32 hex>", qop="auth", algorithm=MD5, opaque="<32 hex>"
    const std::string head = "realm=\"VantrelService\", nonce=\"";
    const std::string middle = "\", qop=\"auth\", algorithm=MD5, opaque=\"";
    // Fatal on purpose: the substr calls below count on these offsets. The two 32s are the nonce
    // and the opaque, the 1 is the closing quote.
    ASSERT_EQ(head.size() + 32 + middle.size() + 32 + 1, parameters.size()) << parameters;
    EXPECT_EQ(head, parameters.substr(0, head.size()));
    EXPECT_EQ(middle, parameters.substr(head.size() + 32, middle.size()));
    EXPECT_EQ('"', parameters.back());
    const std::string nonce = parameters.substr(head.size(), 32);
    const std::string opaque = parameters.substr(head.size() + 32 + middle.size(), 32);
    EXPECT_EQ(std::string::npos, (nonce + opaque).find_first_not_of("0123456789abcdef"));
    EXPECT_EQ(parameters, verifier.challengeParameters());
    // The realm is the same, so the difference has to come from the nonce or the opaque.
    EXPECT_NE(parameters, DigestVerifier("VantrelService").challengeParameters());
}

}  // namespace
