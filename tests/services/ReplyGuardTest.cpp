#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/ReplyGuard.h"

namespace {

using NIMB::ReplyGuard;
using NIMB::ServiceError;
using NIMB::ServiceReply;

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
    guard.handle(ServiceReply{true, page, 502}, [] { ADD_FAILURE() << "an error page was reported as success"; });
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].code, 502u);
    EXPECT_EQ(reported[0].message, std::string(kLongest, 'p'));
}

}  // namespace
