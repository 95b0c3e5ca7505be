/*
 * Checks percent-encoding at three levels: a whole address, a single component and a complete
 * request target. The first two share one table of inputs, backed by a sweep over all 256 byte
 * values that checks how their kept sets relate. Request targets have a table of their own, and a
 * target with a dot segment must throw rather than return text. Each table row runs as a separate
 * named test.
 */
#include <string>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "Network/HtmlUtils.h"

namespace {

using NIMB::Html::Utils;

struct EncodeCase {
    const char* name;
    // A std::string can hold a zero byte. The ControlAndHighBytes row passes its length of 4 for
    // that reason, since a plain literal would end at the \x00.
    std::string text;
    std::string uri;        // encodeURI(text, false)
    std::string component;  // encodeURIComponent(text)
};

const EncodeCase kEncodeCases[] = {
    {"Empty", "", "", ""},
    {"BlankAndSlash", "a b/c", "a%20b/c", "a%20b%2Fc"},
    {"PercentIsNotIdempotent", "%25", "%2525", "%2525"},
    {"Utf8ByteByByte", "\xC3\xA9", "%C3%A9", "%C3%A9"},
    {"ControlAndHighBytes", std::string("\x00\x1F\x7F\xFF", 4), "%00%1F%7F%FF", "%00%1F%7F%FF"},
    {"UnreservedKeptByBoth", "AZaz09!'()*-._~", "AZaz09!'()*-._~", "AZaz09!'()*-._~"},
    {"ReservedKeptByUriOnly", "#$&+,/:;=?@", "#$&+,/:;=?@", "%23%24%26%2B%2C%2F%3A%3B%3D%3F%40"},
    {"EncodedByBoth", "\"%`\\|<>[]^{} ", "%22%25%60%5C%7C%3C%3E%5B%5D%5E%7B%7D%20",
     "%22%25%60%5C%7C%3C%3E%5B%5D%5E%7B%7D%20"},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// EncodeCase.
void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, EncodesLikeTheEcmaScriptFunctions) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(Utils::encodeURI(c.text, false), c.uri);
    EXPECT_EQ(Utils::encodeURIComponent(c.text), c.component);
}

// The row name ends the test name, so it must be unique within the table and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(HtmlUtils, EncodeTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlUtilsTest, CommaIsEncodedOnlyOnRequest) {
    EXPECT_EQ(Utils::encodeURI("x,y", false), "x,y");
    EXPECT_EQ(Utils::encodeURI("x,y", true), "x%2Cy");
}

// The two character sets byte for byte: 82 bytes stay with encodeURI, 71 with the component form.
TEST(HtmlUtilsTest, EveryByteFollowsItsTable) {
    int keptByUri = 0;
    int keptByComponent = 0;
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string uri = Utils::encodeURI(byte, false);
        const std::string component = Utils::encodeURIComponent(byte);
        if (uri == byte) ++keptByUri;
        if (component == byte) ++keptByComponent;
        if (uri != byte) {
            static const char hex[] = "0123456789ABCDEF";
            // Upper-case hex, high digit first: byte 32 gives hex[2] and hex[0], so "%20".
            const std::string escaped{'%', hex[b / 16], hex[b % 16]};
            EXPECT_EQ(uri, escaped) << "byte " << b;
        }
        // What the component form keeps, the address form keeps too.
        if (component == byte) {
            EXPECT_EQ(uri, byte) << "byte " << b;
        }
    }
    // The totals catch what the loop lets pass: a byte that should be kept but is escaped in the
    // right form. 62 letters and digits plus 9 marks make 71, and the 11 marks of
    // ReservedKeptByUriOnly bring that to 82.
    EXPECT_EQ(keptByUri, 82);
    EXPECT_EQ(keptByComponent, 71);
}

// A caller's request target: every part is encoded on its own, so nothing in it can end the
// request line or start a header, and an escape the caller already wrote stays as it is.
struct HtmlTargetCase {
    const char* name;
    std::string target;
    std::string encoded;
};

// In a query pair the first = stays and a later one is encoded, so n=1=2 becomes n=1%3D2. A
// percent sign is kept before two hex digits, as in %2F, while %zz becomes %25zz.
const HtmlTargetCase kTargetCases[] = {
    {"PlainPathAndQueryUnchanged", "/v1/folders/5/list?view=full&page=2", "/v1/folders/5/list?view=full&page=2"},
    {"LineBreaksInASegment", "/v1/a\r\nX-Injected: yes/b", "/v1/a%0D%0AX-Injected:%20yes/b"},
    {"BlankAndQuotes", "/v1/my \"doc\"", "/v1/my%20%22doc%22"},
    {"FragmentMarkInASegment", "/v1/a#b", "/v1/a%23b"},
    {"QueryValueWithBreakAndSeparators", "/v1/x?q=a b\r\n&n=1=2", "/v1/x?q=a%20b%0D%0A&n=1%3D2"},
    {"SecondQuestionMarkStaysInTheQuery", "/v1/x?a=b?c", "/v1/x?a=b?c"},
    {"ExistingEscapesKept", "/v1/a%2Fb?q=%20", "/v1/a%2Fb?q=%20"},
    {"LonePercentEncoded", "/v1/100%/x?q=%zz", "/v1/100%25/x?q=%25zz"},
    {"EmptySegmentsAndTrailingSlash", "//v1//", "//v1//"},
    {"Utf8ByteByByte", "/v1/\xC3\xA9", "/v1/%C3%A9"},
    {"EmptyQuery", "/v1/x?", "/v1/x?"},
};

void PrintTo(const HtmlTargetCase& c, std::ostream* out) { *out << c.name; }

class TargetTest : public ::testing::TestWithParam<HtmlTargetCase> {};

TEST_P(TargetTest, EncodesEachPartOnItsOwn) {
    EXPECT_EQ(Utils::encodeRequestTarget(GetParam().target), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(HtmlUtils, TargetTest, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlUtilsTest, DotSegmentsAreRefused) {
    // In the last target the path has to end at the question mark before its segments are judged,
    // or the segment would read "..?q=1" and slip through.
    for (const char* target : {"/v1/../admin", "/v1/./x", "..", "/v1/x/..?q=1"}) {
        EXPECT_THROW(Utils::encodeRequestTarget(target), Poco::InvalidArgumentException) << target;
    }
    // Dots inside a name, or in the query, are no segment of the path.
    EXPECT_EQ(Utils::encodeRequestTarget("/v1/..x/a.b?p=../.."), "/v1/..x/a.b?p=../..");
}

}  // namespace
