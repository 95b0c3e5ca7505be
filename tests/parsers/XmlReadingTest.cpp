/*
 * Exercises XmlReading end to end: text is parsed into a tree or a stream of element events,
 * elements and attributes are looked up, and their text becomes numbers, seconds or flags. Most
 * tests parse a short literal and hold the returned document in a local while they read nodes from
 * it. Conversion rules sit in tables that one loop runs through. The same nested() input probes
 * both the parser's depth limit and DepthGuard, which share kMaxDepth.
 */
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/XML/XMLException.h>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlReading.h"

namespace {

using NIMB::XmlReading;

// Puts one element inside the next with the text in the innermost: nested(2) is "<a><a>x</a></a>".
// With 0 levels only "x" is left, which has no root element and does not parse.
std::string nested(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "<a>";
    text += "x";
    for (std::size_t i = 0; i < levels; ++i) text += "</a>";
    return text;
}

// The inputs fail for different reasons: no root element at all, text outside a root, a wrong end
// tag, and an entity that was never declared.
TEST(XmlReadingParse, RejectsWhatIsNotWellFormed) {
    for (const char* text : {"", "   ", "SUCCESS", "<a><b></a>", "<a>&undefined;</a>"}) {
        EXPECT_THROW(XmlReading::parse(text), Poco::XML::XMLException) << '"' << text << '"';
    }
}

TEST(XmlReadingParse, NestingIsCappedAtMaxDepth) {
    // The limit is inclusive: kMaxDepth levels still parse and one more is refused.
    EXPECT_NO_THROW(XmlReading::parse(nested(XmlReading::kMaxDepth)));
    EXPECT_THROW(XmlReading::parse(nested(XmlReading::kMaxDepth + 1)), Poco::XML::XMLException);
    // Deep enough to exhaust the stack if the tree were built and freed recursively.
    EXPECT_THROW(XmlReading::parseUtf8(nested(200000)), Poco::XML::XMLException);
}

// Counts the element events a parse reports.
class ElementCounter : public Poco::XML::DefaultHandler {
public:
    // Runs once per start tag, also for an empty element such as <p:b/>. The qualified name is the
    // one with the prefix as written. Names pile up over the handler's life, so each parse needs a
    // fresh counter.
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes&) override {
        names += qname + " ";
    }
    std::string names;
};

TEST(XmlReadingParse, EventsFollowTheSameRules) {
    ElementCounter counter;
    // The namespace declaration, the comment, the text and the end tags add nothing to the names.
    XmlReading::parseEvents("<a xmlns:p='urn:p'><p:b/><!-- c --><c>t</c></a>", counter);
    EXPECT_EQ(counter.names, "a p:b c ");
    for (const std::string& text : {std::string("<a><b></a>"), std::string(""),
                                    nested(XmlReading::kMaxDepth + 1), nested(200000)}) {
        // Only the exception counts here; names collected before it are not looked at.
        ElementCounter ignored;
        EXPECT_THROW(XmlReading::parseEvents(text, ignored), Poco::XML::XMLException);
    }
}

// mayHold true means only that the element cannot be ruled out. False is the strict answer: no
// parse of the text can yield the element.
struct HoldCase {
    std::string text;
    bool mayHold;
};

TEST(XmlReadingParse, MayHoldElementIsFalseOnlyWhenTheParseCannotYieldIt) {
    const std::string name = "s:Fault";
    // In the entity row &#60; stands for "<" and &#58; for ":", so &f; expands to <s:Fault/>. The
    // UTF-16 row needs its explicit length of 8, since a plain literal would end at the first NUL;
    // it spells <r/>, so true there is caution, not a find. The entity row is used again as
    // cases[3] below and has to stay fourth.
    const HoldCase cases[] = {
        {"<r xmlns:s='urn:s'><s:Fault/></r>", true},
        {"<r xmlns:s='urn:s'><s:Other/></r>", false},
        {"", false},
        // A character reference in an entity spells the name without its bytes.
        {"<!DOCTYPE r [<!ENTITY f '&#60;s&#58;Fault/>'>]><r xmlns:s='urn:s'>&f;</r>", true},
        // UTF-16: every ASCII character comes with a NUL byte.
        {std::string("<\0r\0/\0>\0", 8), true},
    };
    for (const HoldCase& c : cases) {
        EXPECT_EQ(XmlReading::mayHoldElement(c.text, name), c.mayHold) << c.text;
    }
    // The entity case is real: the parsed tree holds the element.
    const auto document = XmlReading::parse(cases[3].text);
    EXPECT_NE(XmlReading::firstElementByName(document.get(), name), nullptr);
}

TEST(XmlReadingParse, KeepsCommentsAndPrefixes) {
    const auto document = XmlReading::parse(
        "<dc:root xmlns:dc='" + NIMB::XmlNamespaces::DC + "'><!-- note --><dc:id>7</dc:id></dc:root>");
    const auto* root = XmlReading::firstChildElement(document.get());
    ASSERT_NE(root, nullptr);
    // hasName compares the whole name with its prefix, while hasNamespaceName takes the URI and
    // the local name apart from any prefix.
    EXPECT_TRUE(XmlReading::hasName(root, "dc:root"));
    EXPECT_FALSE(XmlReading::hasName(root, "root"));
    EXPECT_TRUE(XmlReading::hasNamespaceName(root, NIMB::XmlNamespaces::DC, "root"));
    // The comment is kept as the root's first child, yet childElements counts only dc:id.
    EXPECT_EQ(XmlReading::childElements(root).size(), 1u);
    ASSERT_NE(root->firstChild(), nullptr);
    EXPECT_EQ(root->firstChild()->nodeType(), Poco::XML::Node::COMMENT_NODE);
}

// The document binds the prefix x to the OS namespace. A search for "os:totalResults" therefore
// finds nothing, although the URI test accepts the same element.
TEST(XmlReadingNames, MatchByPrefixAsWrittenButByUriWhereAsked) {
    const auto document = XmlReading::parse(
        "<feed xmlns:x='" + NIMB::XmlNamespaces::OS + "'><x:totalResults>3</x:totalResults></feed>");
    const auto* total = XmlReading::firstElementByName(document.get(), "x:totalResults");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(XmlReading::firstElementByName(document.get(), "os:totalResults"), nullptr);
    EXPECT_TRUE(XmlReading::hasNamespaceName(total, NIMB::XmlNamespaces::OS, "totalResults"));
}

// The n values number the elements in the order of their start tags, so the nested e comes before
// the one inside x. E is left out because case matters.
TEST(XmlReadingFind, ElementsByNameInDocumentOrderAtAnyDepth) {
    const auto document = XmlReading::parse(
        "<r><e n='1'><e n='2'/></e><x><e n='3'/></x><E n='no'/></r>");
    const auto found = XmlReading::elementsByName(document.get(), "e");
    ASSERT_EQ(found.size(), 3u);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i]->getAttribute("n"), std::to_string(i + 1));
    }
    // A null start node throws here, whereas firstChildElement and innerText accept null and
    // answer null and an empty string.
    EXPECT_THROW(XmlReading::elementsByName(nullptr, "e"), Poco::NullPointerException);
}

TEST(XmlReadingFind, ChildElementsSkipWhiteSpaceAndComments) {
    // Line breaks and indentation become text nodes between the elements; both documents must
    // still give the same two children.
    const auto indented = XmlReading::parse("<r>\n  <a/>\n  <!-- c -->\n  <b/>\n</r>");
    const auto compact = XmlReading::parse("<r><a/><b/></r>");
    for (const auto* document : {indented.get(), compact.get()}) {
        const auto children = XmlReading::childElements(XmlReading::firstChildElement(document));
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(children[0]->nodeName(), "a");
        EXPECT_EQ(children[1]->nodeName(), "b");
    }
    EXPECT_EQ(XmlReading::firstChildElement(nullptr), nullptr);
}

// Attributes arrive in source order, b before a, and Code keeps its capital.
TEST(XmlReadingValues, AttributesComeFirstToLastWithExactNames) {
    const auto document = XmlReading::parse("<e b='2' a='1' Code='x'/>");
    std::string seen;
    XmlReading::forEachAttribute(XmlReading::firstChildElement(document.get()),
                                 [&seen](const std::string& name, const std::string& value) {
                                     seen += name + "=" + value + ";";
                                 });
    EXPECT_EQ(seen, "b=2;a=1;Code=x;");
}

// The pieces are " a ", "<b>" from the decoded references, "c&" from the CDATA section and the
// final line feed. The comment adds nothing and the outer white space stays.
TEST(XmlReadingValues, InnerTextJoinsDescendantTextUntrimmed) {
    const auto document =
        XmlReading::parse("<e> a <b>&lt;b&gt;</b><!-- no --><![CDATA[c&]]>\n</e>");
    EXPECT_EQ(XmlReading::innerText(XmlReading::firstChildElement(document.get())),
              " a <b>c&\n");
    EXPECT_EQ(XmlReading::innerText(nullptr), "");
}

struct NumberCase {
    const char* text;
    std::uint64_t asUInt64;
    std::int32_t asInt32;
};

// Both results come from the same text. "-1" wraps to the highest unsigned value. Twenty nines
// stop at the signed 64-bit maximum, whose low 32 bits are all ones, hence -1. 4294967297 is 2^32
// + 1, which leaves 1.
const NumberCase kNumberCases[] = {
    {"42", 42, 42},
    {" 12abc", 12, 12},
    {"+7", 7, 7},
    {"", 0, 0},
    {"abc", 0, 0},
    {"-1", std::numeric_limits<std::uint64_t>::max(), -1},
    {"99999999999999999999", static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()),
     -1},
    {"4294967297", 4294967297u, 1},  // 32-bit codes keep the low 32 bits
};

TEST(XmlReadingValues, NumberRule) {
    for (const NumberCase& c : kNumberCases) {
        EXPECT_EQ(XmlReading::toUInt64(c.text), c.asUInt64) << '"' << c.text << '"';
        EXPECT_EQ(XmlReading::toInt32(c.text), c.asInt32) << '"' << c.text << '"';
    }
}

// Leading white space is skipped, then digits are read up to the first other character. Too large
// a value stops at the unsigned 64-bit maximum, not at the signed one as in toUInt64.
TEST(XmlReadingValues, UnsignedDecimalTakesLeadingDigitsOnly) {
    const struct {
        const char* text;
        std::uint64_t value;
    } cases[] = {
        {"42", 42},
        {" \n42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-5", 0},  // no sign: unlike the id rule, nothing wraps
        {"+5", 0},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"99999999999999999999", std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlReading::toUnsignedDecimal(c.text), c.value) << '"' << c.text << '"';
    }
}

// Seconds count from 1970 in UTC. A positive offset is subtracted: 12:00+02:00 is 10:00Z, so
// 1577872800. A negative one is added: 12:00-05:30 is 17:30Z, so 1577899800.
struct DateCase {
    const char* text;
    std::uint64_t seconds;
};

// 2020-01-01T12:00:00Z is 1577880000.
const DateCase kDateCases[] = {
    {"2020-01-01T12:00:00Z", 1577880000},
    {"2020-01-01T12:00:00.750Z", 1577880000},  // fractions truncate
    {"2020-01-01T12:00:00+02:00", 1577880000 - 2 * 3600},
    {"2020-01-01T12:00:00-05:30", 1577880000 + 5 * 3600 + 30 * 60},
    {"Wed, 01 Jan 2020 12:00:00 GMT", 1577880000},
    {"1970-01-01T00:00:00Z", 0},
};

TEST(XmlReadingValues, DateRuleAppliesTheTextsOffset) {
    for (const DateCase& c : kDateCases) {
        EXPECT_EQ(XmlReading::toSeconds(c.text), c.seconds) << c.text;
    }
    // Text that is no date throws; it does not fall back to 0 as the number rules do.
    EXPECT_THROW(XmlReading::toSeconds("yesterday"), Poco::SyntaxException);
}

TEST(XmlReadingValues, FlagIsTrueOnlyForExactTrue) {
    EXPECT_TRUE(XmlReading::toFlag("true"));
    for (const char* text : {"True", "TRUE", "1", " true", "true ", "yes", ""}) {
        EXPECT_FALSE(XmlReading::toFlag(text)) << '"' << text << '"';
    }
}

// Returns the deepest level reached, counting the given node as one. All recursive calls share the
// one depth counter by reference; each guard raises it on entry and gives the level back on
// return, so siblings start from the same count.
std::size_t walk(const Poco::XML::Node* node, std::size_t& depth) {
    XmlReading::DepthGuard guard(depth);
    // Read after the guard has counted this node; read earlier, every result would be one too low.
    std::size_t deepest = depth;
    XmlReading::forEachChildElement(node, [&](const Poco::XML::Element* child) {
        deepest = std::max(deepest, walk(child, depth));
    });
    return deepest;
}

TEST(XmlReadingWalk, DepthGuardCountsAndRestoresLevels) {
    const auto document = XmlReading::parse(nested(XmlReading::kMaxDepth));
    std::size_t depth = 0;
    EXPECT_EQ(walk(XmlReading::firstChildElement(document.get()), depth), XmlReading::kMaxDepth);
    EXPECT_EQ(depth, 0u);

    // One level is left: the root takes it and its child makes the guard throw. Unwinding must
    // bring the counter back to where it started.
    std::size_t nearlyFull = XmlReading::kMaxDepth - 1;
    EXPECT_THROW(walk(XmlReading::firstChildElement(document.get()), nearlyFull),
                 Poco::XML::XMLException);
    EXPECT_EQ(nearlyFull, XmlReading::kMaxDepth - 1);
}

}  // namespace
