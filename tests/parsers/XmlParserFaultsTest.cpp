/*
 * Checks how XmlParser::parseForError reduces a server reply to a Fault, given either text or a
 * parsed document. The table kXmlReplies runs through both forms, which must agree field by field,
 * while kNonXmlReplies runs through the text form alone. In the text form a reply that carries no
 * fault or is no XML compares equal to a default Fault, so callers get no exception for it; the
 * document form throws on a null document. Further tests cover repeated faults and deep nesting.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "support/Fixtures.h"

namespace {

using NIMB::Fault;
using NIMB::XmlParser;

// Each row sets either fixture or body. replyOf looks at fixture first and builds a string from
// body otherwise, so a row with both null would construct std::string from a null pointer.
struct FaultCase {
    const char* name;
    const char* fixture;  // under faults/; null when `body` is the reply
    const char* body;
    Fault expected;
};

// number and code are neighbouring ints, so swapping them still compiles: in the IndentedDetail
// row 12 is the number and 403 the code.
Fault fault(std::string faultcode, std::string faultstring, int number, int code,
            std::string description, std::string detail) {
    Fault f;
    f.faultcode = std::move(faultcode);
    f.faultstring = std::move(faultstring);
    f.number = number;
    f.code = code;
    f.description = std::move(description);
    f.detail = std::move(detail);
    return f;
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// An absent or unusable number reads as 0 without spoiling the other fields: CodeWithoutDigits
// expects code 0 but still number 7, "Forbidden" and "denied".
const FaultCase kXmlReplies[] = {
    {"IndentedDetail", "fault-indented-detail.xml", nullptr,
     fault("SOAP-ENV:Client", "Access denied", 12, 403, "Forbidden", "denied")},
    // The detail element written right after "detail" reads the same as the indented form.
    {"CompactDetail", "fault-compact-detail.xml", nullptr,
     fault("SOAP-ENV:Client", "Access denied", 12, 403, "Forbidden", "denied")},
    {"NoDetail", "fault-no-detail.xml", nullptr,
     fault("SOAP-ENV:Server", "Internal error", 0, 0, "", "")},
    // A "detail" holding only white space is no detail, not a crash.
    {"WhitespaceDetail", "fault-whitespace-detail.xml", nullptr,
     fault("SOAP-ENV:Server", "Internal error", 0, 0, "", "")},
    {"CodeWithoutDigits", "fault-code-without-digits.xml", nullptr,
     fault("SOAP-ENV:Client", "Rejected", 7, 0, "Forbidden", "denied")},
    {"CodeWithLeadingBlank", "fault-code-leading-blank.xml", nullptr,
     fault("SOAP-ENV:Client", "Rejected", 0, 404, "Not found", "missing")},
    {"SuccessReply", "success-reply.xml", nullptr, Fault()},
    {"EmptyDetail", nullptr,
     "<SOAP-ENV:Fault xmlns:SOAP-ENV='urn:x'><faultcode>c</faultcode><detail/></SOAP-ENV:Fault>",
     fault("c", "", 0, 0, "", "")},
};

const FaultCase kNonXmlReplies[] = {
    {"HtmlErrorPage", "html-error-page.html", nullptr, Fault()},
    {"PlainText", nullptr, "SUCCESS", Fault()},
    {"Empty", nullptr, "", Fault()},
};

class FaultReaderTest : public ::testing::TestWithParam<FaultCase> {};
// Adds nothing, but gives the document form its own list of cases. A TEST_P runs for every
// parameter of its class, and the replies that are not XML would already fail in
// XmlReading::parse.
class FaultDocumentFormTest : public FaultReaderTest {};

// Comparing field by field lets a failure name the field that differs.
void expectFault(const Fault& actual, const Fault& expected) {
    EXPECT_EQ(actual.faultcode, expected.faultcode);
    EXPECT_EQ(actual.faultstring, expected.faultstring);
    EXPECT_EQ(actual.number, expected.number);
    EXPECT_EQ(actual.code, expected.code);
    EXPECT_EQ(actual.description, expected.description);
    EXPECT_EQ(actual.detail, expected.detail);
}

std::string replyOf(const FaultCase& c) {
    return c.fixture != nullptr ? vt::testing::loadFixture(std::string("faults/") + c.fixture)
                                : std::string(c.body);
}

TEST_P(FaultReaderTest, TextFormReadsWithoutThrowing) {
    const std::string reply = replyOf(GetParam());
    Fault actual;
    // On an exception the test ends here instead of going on to compare the untouched default
    // Fault.
    ASSERT_NO_THROW(actual = XmlParser::parseForError(reply));
    expectFault(actual, GetParam().expected);
}

TEST_P(FaultDocumentFormTest, ReadsTheSameAsTheTextForm) {
    const auto document = NIMB::XmlReading::parse(replyOf(GetParam()));
    expectFault(XmlParser::parseForError(document), GetParam().expected);
}

const auto kCaseName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Xml, FaultReaderTest, ::testing::ValuesIn(kXmlReplies), kCaseName);
// A second instantiation of the same class needs a different prefix, which also shows in the test
// names which table a failing row belongs to.
INSTANTIATE_TEST_SUITE_P(NotXml, FaultReaderTest, ::testing::ValuesIn(kNonXmlReplies), kCaseName);
INSTANTIATE_TEST_SUITE_P(Xml, FaultDocumentFormTest, ::testing::ValuesIn(kXmlReplies), kCaseName);

TEST(FaultReader, DocumentFormRejectsNullDocument) {
    EXPECT_THROW(XmlParser::parseForError(NIMB::XmlReading::DocumentPtr()),
                 Poco::NullPointerException);
}

TEST(FaultReader, FirstFaultElementCounts) {
    const std::string reply =
        "<r xmlns:SOAP-ENV='urn:x'>"
        "<SOAP-ENV:Fault><detail><e code='401'>first</e></detail></SOAP-ENV:Fault>"
        "<SOAP-ENV:Fault><detail><e code='500'>second</e></detail></SOAP-ENV:Fault></r>";
    // Code and detail must come from the same fault: 401 goes with "first", and nothing of the
    // second fault, such as its 500, may show through.
    const Fault actual = XmlParser::parseForError(reply);
    EXPECT_EQ(actual.code, 401);
    EXPECT_EQ(actual.detail, "first");
}

// A real fault at the bottom of the nesting, so the reply is parsed, not passed over for
// lacking a fault element: within the depth cap it is read; beyond it, and at a depth that
// would exhaust the stack of a recursive walk, the reply reads as no fault without a crash.
TEST(FaultReader, HostileNestingReadsAsNoFault) {
    const struct {
        std::size_t depth;
        int code;
    } cases[] = {
        {10, 409},
        {NIMB::XmlReading::kMaxDepth + 1, 0},
        {100000, 0},
    };
    // With depth 10 the fault is read and gives 409. With kMaxDepth + 1 the "a" elements alone
    // already exceed the cap, so the code stays at the 0 of a default Fault.
    for (const auto& c : cases) {
        std::string reply = "<r xmlns:SOAP-ENV='urn:x'>";
        for (std::size_t i = 0; i < c.depth; ++i) reply += "<a>";
        reply += "<SOAP-ENV:Fault><detail><e code='409'>deep</e></detail></SOAP-ENV:Fault>";
        for (std::size_t i = 0; i < c.depth; ++i) reply += "</a>";
        reply += "</r>";
        EXPECT_EQ(XmlParser::parseForError(reply).code, c.code) << c.depth;
    }
}

}  // namespace
