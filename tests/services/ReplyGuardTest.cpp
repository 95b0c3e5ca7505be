/*
 * Checks the way from a failed reply to the error a caller gets: how its text is split into reason
 * and message, and how a long text is cut. Two groups of cases call
 * FailureWording::transportFields and ReplyGuard::clipped directly. The last test runs a reply
 * through a whole guard, whose wording builds the error and whose callback receives it already
 * cut.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/ReplyGuard.h"

namespace {

using NIMB::FailureWording;
using NIMB::ReplyGuard;
using NIMB::ServiceError;
using NIMB::ServiceReply;

// A text of the form name:N;message:M;retries:R gives reason N and message M, and the retry count
// is dropped. An empty message is replaced by the name. A text without all three markers, such as
// name:x;retries:1, is used whole for both fields.
TEST(FailureWording, TransportFieldsAreTheExceptionsNameAndMessage) {
    const struct {
        const char* text;
        const char* reason;
        const char* message;
    } cases[] = {
        {"name:Timeout;message:Timeout after 20 s;retries:10", "Timeout", "Timeout after 20 s"},
        // The markers may recur inside the message: the name ends at the first, the message
        // at the last.
        {"name:I/O error;message:a;retries:b;message:c;retries:2", "I/O error",
         "a;retries:b;message:c"},
        {"name:No message received;message:;retries:1", "No message received",
         "No message received"},
        {"connection refused", "connection refused", "connection refused"},
        {"name:x;retries:1", "name:x;retries:1", "name:x;retries:1"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const NIMB::ServiceError error =
            FailureWording::transportFields(ServiceReply{false, c.text, 9013});
        EXPECT_EQ(error.code, 9013u) << c.text;
        EXPECT_EQ(error.reason, c.reason) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
}

constexpr std::size_t kLongest = ReplyGuard::kLongestErrorText;

struct ClipCase {
    const char* name;
    std::string text;
    std::string clipped;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.name; }

// "é" is two bytes; placed so that its second byte would be the first one cut.
const std::string kStraddling = std::string(kLongest - 1, 'a') + "\xC3\xA9" + "tail";

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipTest, KeepsAShortPrefixOfWholeCharacters) {
    EXPECT_EQ(ReplyGuard::clipped(GetParam().text), GetParam().clipped);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ClipTest,
    ::testing::Values(ClipCase{"ShortUnchanged", "Bad gateway", "Bad gateway"},
                      ClipCase{"ExactlyTheLongestUnchanged", std::string(kLongest, 'a'), std::string(kLongest, 'a')},
                      ClipCase{"LongCut", std::string(kLongest + 1, 'a'), std::string(kLongest, 'a')},
                      ClipCase{"CharacterAtTheCutDropped", kStraddling, std::string(kLongest - 1, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// Every error report passes through the cut, whichever wording made it.
TEST(ReplyGuardTest, ErrorReportsCarryClippedTexts) {
    std::vector<ServiceError> reported;
    const ReplyGuard guard(NIMB::FailureWording::standard(),
                           [&reported](const ServiceError& error) { reported.push_back(error); });
    const std::string page(100000, 'p');
    // The transport succeeded here (true), so it is status 502 alone that makes this an error. The
    // error must arrive before handle returns, since the next line already counts it.
    guard.handle(ServiceReply{true, page, 502}, [] { ADD_FAILURE() << "an error page was reported as success"; });
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].code, 502u);
    EXPECT_EQ(reported[0].message, std::string(kLongest, 'p'));
}

}  // namespace
