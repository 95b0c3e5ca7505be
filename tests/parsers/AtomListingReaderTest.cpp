/*
 * Holds the one-pass reading of Atom listings to what the tree reading gives, then pins its
 * results, limits and dates one by one. Reply texts come from feed() and nested() or from
 * fixtures, and the two difference helpers answer with an empty text where both readings agree.
 * The limits are tested on AtomListingReader itself, in the order begin, feed until it refuses,
 * finish, since finish is what throws the failure. The later listing tests go through
 * XmlParser::xmlToDocuments. The date tests take XmlReading::toSeconds as the reference and demand
 * the same seconds or the same failure from AtomEntryFields::secondsOf.
 */
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "parsers/AtomEntryFields.h"
#include "parsers/AtomListingReader.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "records/KeyValues.h"
#include "support/Fixtures.h"
#include "support/ListingDifference.h"
#include "support/StreamedListingDifference.h"

namespace {

using NIMB::AtomListingReader;
using NIMB::Document;
using NIMB::KeyValue;
using NIMB::XmlParser;
using vt::testing::ListingDifference;
using vt::testing::StreamedListingDifference;

// Must stay defined above kCases: that table calls feed() while the file's variables are being
// initialised, which happens in the order of their definitions, and feed() would otherwise read a
// string not yet constructed. Each piece starts with a blank, so the text can directly follow an
// element name.
const std::string kNamespaces =
    " xmlns:atom='http://www.w3.org/2005/Atom' xmlns:os='http://a9.com/-/spec/opensearch/1.1/'"
    " xmlns:dc='http://ns.vantrel.net/2011/directory'"
    " xmlns:ni='http://ns.vantrel.net/2011/noindex'";

// Wraps the content in a root element that binds all four prefixes. The content goes in unescaped
// and unchecked, which lets cases pass entities, broken markup or raw bytes through it. A prolog
// such as an XML declaration or a document type has to be put in front of the result, since
// anything passed in lands inside the root.
std::string feed(const std::string& content) {
    return "<atom:feed" + kNamespaces + ">" + content + "</atom:feed>";
}

// Adds depth levels around inner; a depth of 0 or less returns inner alone. The root made by
// feed() is a level too, so with a cap of 256 the case at the cap asks for 256 - 3 = 253 wrappers,
// and root, wrappers, entry and title make 1 + 253 + 1 + 1 = 256.
std::string nested(int depth, const std::string& inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<n>";
    }
    text += inner;
    for (int i = 0; i < depth; ++i) {
        text += "</n>";
    }
    return text;
}

// --- The one-pass reading against the tree ------------------------------------------------

struct Case {
    const char* name;
    // Owns its text, because the replies joined with feed() are temporaries that a bare pointer
    // would outlive.
    std::string reply;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Replies where reading events could plausibly part from reading the tree: every one must
// give the same records, totals, results and exceptions both ways.
const Case kCases[] = {
    // Attributes against text.
    {"LinkAttributesAndText",
     feed("<atom:entry><atom:link href='h' length='5' type='t'>text</atom:link></atom:entry>")},
    {"LinkAndCategoryWithoutAttributes",
     feed("<atom:entry><atom:link>h</atom:link><atom:category>c</atom:category>"
          "<atom:title>t</atom:title></atom:entry>")},
    {"PrefixBoundToTheDirectory",
     "<atom:feed xmlns:atom='http://ns.vantrel.net/2011/directory'><atom:entry>"
     "<atom:category>as a key</atom:category><atom:link>too</atom:link></atom:entry>"
     "</atom:feed>"},
    {"NamespaceDeclarationIsNoAttribute",
     feed("<atom:entry><atom:category xmlns:x='urn:x'>c</atom:category></atom:entry>")},
    {"AttributeDefaultedByTheDocumentType",
     "<!DOCTYPE atom:feed [<!ATTLIST atom:category term CDATA 'given'>]>" +
         feed("<atom:entry><atom:title>t</atom:title><atom:category/></atom:entry>")},
    // CDATA, entities, comments and other nodes.
    {"CdataAndTextMixed",
     feed("<atom:entry><atom:title>a<![CDATA[<b>&]]>c</atom:title>"
          "<dc:note><![CDATA[]]></dc:note></atom:entry>")},
    {"EntryHoldingOnlyAnEmptyCdata", feed("<atom:entry><![CDATA[]]></atom:entry>")},
    {"EntryHoldingOnlyACdata", feed("<atom:entry><![CDATA[x]]></atom:entry>")},
    {"EntryHoldingOnlyAComment", feed("<atom:entry><!-- c --></atom:entry>")},
    {"EntryHoldingOnlyAnInstruction", feed("<atom:entry><?pi data?></atom:entry>")},
    {"EntryHoldingOnlyBlanks", feed("<atom:entry>\n  </atom:entry>")},
    {"EntryWithoutContent", feed("<atom:entry/><atom:entry></atom:entry>")},
    {"CharacterAndPredefinedEntities",
     feed("<atom:entry><atom:title>&#x41;&amp;&lt;&#233;</atom:title></atom:entry>")},
    {"EntityExpandingToElements",
     "<!DOCTYPE atom:feed [<!ENTITY keys '<dc:colour>red</dc:colour><ni:n>1</ni:n>'>]>" +
         feed("<atom:entry>&keys;<atom:title>t</atom:title></atom:entry>")},
    {"UndeclaredEntityOfAnExternalDocumentType",
     "<!DOCTYPE atom:feed SYSTEM 'listing.dtd'>" +
         feed("<atom:entry>&unknown;</atom:entry>"
              "<atom:entry><atom:title>a&unknown;b</atom:title></atom:entry>")},
    // Nesting.
    {"NestedUnknownElements",
     feed("<atom:entry><dc:colour>re<b>d</b><!--c-->!<?p?></dc:colour>"
          "<atom:content><atom:title>not the title</atom:title></atom:content>"
          "<atom:title>x<y>z</y></atom:title></atom:entry>")},
    {"EntryInsideAKeyOfAnEntry",
     feed("<atom:entry><dc:outer>a<atom:entry><atom:title>inner</atom:title>"
          "<dc:document>2</dc:document></atom:entry>b</dc:outer>"
          "<atom:title>outer</atom:title></atom:entry>")},
    {"EntryDirectlyInsideAnEntry",
     feed("<atom:entry><atom:title>outer</atom:title><atom:entry><dc:childFolder>4"
          "</dc:childFolder></atom:entry><dc:document>1</dc:document></atom:entry>")},
    {"FolderEntriesInsideFolderEntries",
     feed("<atom:entry><dc:childFolder>1</dc:childFolder><atom:entry><dc:childFolder>2"
          "</dc:childFolder><dc:k><atom:entry><dc:childFolder>3</dc:childFolder></atom:entry>"
          "</dc:k></atom:entry><atom:title>outer</atom:title></atom:entry>"
          "<atom:entry><dc:childFolder>4</dc:childFolder></atom:entry>")},
    {"EntriesOutsideAnyFeed",
     "<r><atom:entry xmlns:atom='urn:any'><atom:title>t</atom:title></atom:entry></r>"},
    {"FoldersAndDocumentsInterleaved",
     feed("<atom:entry><dc:childFolder>3</dc:childFolder><dc:colour>c</dc:colour>"
          "<atom:title>f</atom:title></atom:entry>"
          "<atom:entry><atom:title>d</atom:title><atom:category term='.x'/></atom:entry>"
          "<atom:entry><dc:childFolder>-1</dc:childFolder></atom:entry>")},
    {"EntryAtTheDepthCap",
     feed(nested(static_cast<int>(NIMB::XmlReading::kMaxDepth) - 3,
                 "<atom:entry><atom:title>deep</atom:title></atom:entry>"))},
    {"EntryBelowTheDepthCap",
     feed(nested(static_cast<int>(NIMB::XmlReading::kMaxDepth),
                 "<atom:entry><atom:title>too deep</atom:title></atom:entry>"))},
    {"TextBelowTheDepthCapInsideAnEntry",
     feed("<atom:entry><dc:k>" + nested(static_cast<int>(NIMB::XmlReading::kMaxDepth), "x") +
          "</dc:k></atom:entry>")},
    // Failures.
    {"UnreadableDateInTheSecondEntry",
     feed("<atom:entry><atom:published>2020-01-01T00:00:00Z</atom:published></atom:entry>"
          "<atom:entry><atom:updated>never</atom:updated></atom:entry>")},
    {"UnreadableDatesInNestedEntries",
     feed("<atom:entry><dc:k><atom:entry><atom:updated>inner</atom:updated></atom:entry>"
          "</dc:k><atom:updated>outer</atom:updated></atom:entry>")},
    {"CutOff", feed("<atom:entry><atom:title>t</atom:title>").substr(0, 150)},
    {"Empty", ""},
    {"NotXml", "SUCCESS"},
    // Totals.
    {"TotalsWithNestedElements",
     feed("<os:totalResults> 4<x>2</x></os:totalResults><os:startIndex>-1</os:startIndex>"
          "<os:itemsPerPage>99999999999999999999999</os:itemsPerPage>")},
    {"TotalsGarbledOrEmpty",
     feed("<os:totalResults>abc</os:totalResults><os:startIndex/>"
          "<os:itemsPerPage>  </os:itemsPerPage>")},
    {"TotalsOfASecondFeedOrNestedDeeper",
     "<r" + kNamespaces + "><atom:feed><os:totalResults>1</os:totalResults><w>"
     "<os:startIndex>2</os:startIndex></w></atom:feed><atom:feed><os:startIndex>3"
     "</os:startIndex><os:itemsPerPage>4</os:itemsPerPage></atom:feed></r>"},
    {"TotalsRepeated",
     feed("<os:totalResults>1</os:totalResults><os:totalResults>2</os:totalResults>"
          "<os:totalResults>3</os:totalResults><os:startIndex>4</os:startIndex>")},
    {"TotalsAbsent", feed("<atom:entry><atom:title>t</atom:title></atom:entry>")},
    {"TotalsInCdataAndEntities",
     feed("<os:totalResults><![CDATA[7]]>1</os:totalResults><os:startIndex>&#x32;"
          "</os:startIndex><os:itemsPerPage><!--1-->3</os:itemsPerPage>")},
    // Encodings: the entries are read as UTF-8, the totals in the declared encoding.
    {"DeclaredLatin1WithAByteThatIsNoUtf8",
     "<?xml version='1.0' encoding='ISO-8859-1'?>" +
         feed("<os:totalResults>5</os:totalResults><atom:entry><atom:title>caf\xe9"
              "</atom:title></atom:entry>")},
    {"DeclaredAsciiWithUtf8Text",
     "<?xml version='1.0' encoding='US-ASCII'?>" +
         feed("<os:totalResults>5</os:totalResults><atom:entry><atom:title>caf\xc3\xa9"
              "</atom:title></atom:entry>")},
    {"DeclaredUtf8InOtherCase",
     "<?xml version=\"1.0\" encoding = \"utf-8\" ?>" +
         feed("<os:totalResults>5</os:totalResults><os:startIndex>1</os:startIndex>"
              "<os:itemsPerPage>2</os:itemsPerPage><atom:entry/>")},
    {"UnknownEncoding",
     "<?xml version='1.0' encoding='x-unknown'?>" + feed("<os:totalResults>5</os:totalResults>")},
    {"ByteOrderMark", "\xef\xbb\xbf" + feed("<os:totalResults>5</os:totalResults><atom:entry/>")},
};

class OnePassAgainstTree : public ::testing::TestWithParam<Case> {};

// An empty difference means that both readings agree, and any other text is shown as the reason of
// the failure. No result is written down here, so a case also passes when both readings fail in
// the same way.
TEST_P(OnePassAgainstTree, ReadsWhatTheTreeGives) {
    EXPECT_EQ(ListingDifference::of(GetParam().reply), "");
    // The seed chooses how the reply is cut into pieces, so a failure can be repeated from the
    // number in its message. Three seeds move the cuts to different places in the same reply.
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        EXPECT_EQ(StreamedListingDifference::of(GetParam().reply, seed), "") << "pieces " << seed;
    }
}

// The case name becomes the end of the test name, so it has to be unique within kCases and made of
// letters, digits and underscores, or GoogleTest refuses the suite.
INSTANTIATE_TEST_SUITE_P(Replies, OnePassAgainstTree, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the suite name with the TEST_P above, because the parameterised tests are
// registered under the prefix Replies and so form a suite of their own.
TEST(OnePassAgainstTree, EveryAtomAndShareFixture) {
    const char* const fixtures[] = {
        "atom/entries-childfolder-not-folder.xml", "atom/entries-link-length-text.xml",
        "atom/entry-category-after-title.xml",     "atom/entry-category-before-title.xml",
        "atom/entry-category-without-term.xml",    "atom/entry-date-with-offset.xml",
        "atom/entry-document.xml",                 "atom/entry-folder.xml",
        "atom/entry-metadata-namespaces.xml",      "atom/entry-two-links.xml",
        "atom/entry-without-children.xml",         "atom/feed-without-entries.xml",
        "atom/folder-and-documents.xml",           "atom/reply-without-feed.xml",
        "atom/streams.xml",                        "atom/totals-complete.xml",
        "atom/totals-empty-element.xml",           "atom/totals-items-per-page-zero.xml",
        "atom/totals-other-prefixes.xml",          "atom/totals-partial.xml",
        "shares/documents-listing.xml",            "tags/feed-dc-and-ni-keys.xml",
    };
    for (const char* fixture : fixtures) {
        const std::string reply = vt::testing::loadFixture(fixture);
        // EXPECT and not ASSERT, so one differing fixture does not hide the ones after it; the
        // streamed name tells which file it was.
        EXPECT_EQ(ListingDifference::of(reply), "") << fixture;
        EXPECT_EQ(StreamedListingDifference::of(reply, 7), "") << fixture << " read in pieces";
    }
}

// --- Reading as the reply arrives ---------------------------------------------------------

// Each cap refuses the reply as soon as it is crossed: the reader takes no more pieces, so a
// server that keeps sending costs no more than the cap. A reply too long to keep that would
// need the parser fails with its own error.
TEST(StreamedListing, EveryCapRefusesTheReplyOnceItIsCrossed) {
    const std::size_t megabyte = 1024 * 1024;
    // One piece is 65536 bytes. Sixteen of them make 1048576, exactly the cap, so text made of
    // nothing else crosses it with the seventeenth. Blanks are legal in a title, a total and a
    // comment, which leaves the size as the only ground for refusing those replies.
    const std::string endlessBlanks(64 * 1024, ' ');
    // Local to this test and hides the Case declared at the top of the namespace; the loop below
    // means this one.
    const struct Case {
        const char* name;
        std::string head;     // the start of the reply
        std::string filler;   // repeated after it, for as long as the reader takes pieces
        std::size_t mostEntries;
        // The cases with 0 are too long to keep from their first byte on, so the reader's own
        // error shows without megabytes being sent first.
        std::size_t keptText;
        const char* failure;  // the start of the message of what finish() throws
    } cases[] = {
        {"EndlessEntries", feed("") .substr(0, feed("").find("</atom:feed>")),
         "<atom:entry><dc:id>1</dc:id></atom:entry>", 1000, AtomListingReader::kKeptText,
         "reply too large: more than 1000 entries"},
        {"EndlessTitle", "<atom:feed" + kNamespaces + "><atom:entry><atom:title>", endlessBlanks,
         1000, AtomListingReader::kKeptText,
         "reply too large: an entry's text longer than 1048576 bytes"},
        {"EndlessTotal", "<atom:feed" + kNamespaces + "><os:totalResults>", endlessBlanks, 1000,
         AtomListingReader::kKeptText,
         "reply too large: a total longer than 1048576 bytes"},
        {"EndlessAttribute", "<atom:feed" + kNamespaces + "><atom:entry><atom:link href='",
         std::string(64 * 1024, 'a'), 1000, AtomListingReader::kKeptText,
         "reply too large: markup longer than 1048576 bytes"},
        {"EndlessComment", "<atom:feed" + kNamespaces + "><!--", endlessBlanks, 1000,
         AtomListingReader::kKeptText,
         "reply too large: markup longer than 1048576 bytes"},
        {"EndlessNesting", "<atom:feed" + kNamespaces + ">", "<n>", 1000, 0,
         "element nesting deeper than 256 levels"},
        {"NotWellFormed", "<atom:feed" + kNamespaces + "></atom:fed>", endlessBlanks, 1000, 0,
         "mismatched tag"},
        {"DocumentType", "<!DOCTYPE feed>", endlessBlanks, 1000, 0,
         "document type declaration in a reply longer than 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, so no refusal carries over to the next. Both parts are asked
        // for because the cases cross limits of entries as well as of totals.
        AtomListingReader reader(AtomListingReader::kEntries | AtomListingReader::kTotals);
        reader.begin(true, c.mostEntries, 0, c.keptText);
        std::size_t fed = 0;
        bool taken = reader.feed(c.head.data(), c.head.size());
        // The bound of 8 MiB of filler, eight times the text and markup caps, turns a cap that
        // does not hold into a failed expectation instead of an endless loop. The caps should end
        // it far sooner: an entry of the first case is 41 bytes long, so the 1001st is complete
        // after 41041 bytes.
        while (taken && fed < 8 * megabyte) {
            taken = reader.feed(c.filler.data(), c.filler.size());
            fed += c.filler.size();
        }
        EXPECT_FALSE(taken) << "still reading after " << fed << " bytes";
        std::string failure;
        try {
            // feed() reports a refusal only as false; the reason comes out here as an exception.
            // If nothing is thrown, failure stays empty and the check below fails, as no expected
            // text is empty.
            reader.finish();
        } catch (const Poco::Exception& e) {
            failure = e.message();
        }
        // With position 0, rfind can match only at the very start, which makes this a test for a
        // prefix. Anything that follows the expected text, such as a position in the reply, is
        // left open.
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    }
}

// --- What the one-pass reading gives ------------------------------------------------------

TEST(OnePassListing, NodesOtherThanElementsMakeAnEntryReadAndTheirTextCounts) {
    // The document type naming an external file is what lets the undeclared entity pass: without
    // an external subset or a parameter entity, XML treats such a reference as a well-formedness
    // error and the whole reply would fail.
    const std::vector<Document> documents = XmlParser::xmlToDocuments(
        "<!DOCTYPE atom:feed SYSTEM 'listing.dtd'>" +
        feed("<atom:entry/>"                            // no child node: as it started
             "<atom:entry><!-- c --></atom:entry>"      // a comment is a child node
             "<atom:entry>&unknown;</atom:entry>"       // so is an entity left unread
             "<atom:entry><atom:title>a<![CDATA[<b>]]>&#x41;<i>c</i></atom:title></atom:entry>"));
    ASSERT_EQ(documents.size(), 4u);
    // The value 1 is what a new document holds. The next two entries have no title or category
    // either, yet they end at 0, which shows that having any child node is enough for the entry to
    // be read.
    EXPECT_EQ(documents[0].objectType, 1);
    EXPECT_EQ(documents[1].objectType, 0);
    EXPECT_EQ(documents[2].objectType, 0);
    // Four sources are joined in document order: the text a, the CDATA content taken literally,
    // the character reference for A, and the text of the nested element.
    EXPECT_EQ(documents[3].name, "a<b>Ac");
}

// The inner entry ends first but must come second, so a reader that appended documents at their
// end tags would fail here. Its title belongs to it alone and must not replace the name of the
// outer entry.
TEST(OnePassListing, NestedEntriesComeInTheOrderOfTheirStartTags) {
    const std::vector<Document> documents = XmlParser::xmlToDocuments(
        feed("<atom:entry><dc:outer>a<atom:entry><atom:title>inner</atom:title></atom:entry>b"
             "</dc:outer><atom:title>outer</atom:title></atom:entry>"));
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].name, "outer");
    // The key's value is all the text below its element, so the inner entry counts twice: as a
    // document and as the middle of a + inner + b.
    EXPECT_EQ(documents[0].keyValues().at("outer"), KeyValue("ainnerb", true));
    EXPECT_EQ(documents[1].name, "inner");
}

TEST(OnePassListing, DepthCapAndUnreadableDatesFailTheReading) {
    const int cap = static_cast<int>(NIMB::XmlReading::kMaxDepth);
    // With cap wrappers under the root, the innermost wrapper is already at level cap + 1, so the
    // reading fails before the entry matters.
    EXPECT_THROW(XmlParser::xmlToDocuments(feed(nested(cap, "<atom:entry/>"))),
                 Poco::XML::XMLException);
    std::uint64_t total = 0;
    std::uint64_t start = 0;
    std::uint64_t perPage = 0;
    // The total stands before the entry with the bad date, so the reader has already passed the 5
    // when it fails. The caller's variables may therefore be written only after the whole reply
    // has been read.
    EXPECT_THROW(XmlParser::xmlToDocuments(
                     feed("<os:totalResults>5</os:totalResults><atom:entry><atom:updated>never"
                          "</atom:updated></atom:entry>"),
                     total, start, perPage),
                 Poco::SyntaxException);
    EXPECT_EQ(total, 0u) << "a failed reading stores no totals";
}

// A tree holds element and attribute names in a pool of fixed size; a listing whose entries
// carry more distinct metadata keys than it holds must still read.
TEST(OnePassListing, ReadsAListingWithMoreDistinctNamesThanATreeHolds) {
    // The title is not a key, so the entry carries exactly the 1000 names key0 to key999, each
    // with its own number as value. A lost or merged name shows in the size, a shifted value in
    // the last key.
    std::string entry = "<atom:entry><atom:title>many keys</atom:title>";
    for (int i = 0; i < 1000; ++i) {
        entry += "<dc:key" + std::to_string(i) + ">" + std::to_string(i) + "</dc:key" +
                 std::to_string(i) + ">";
    }
    entry += "</atom:entry>";
    const std::string reply = feed("<os:totalResults>1</os:totalResults>" + entry);
    std::uint64_t total = 0;
    std::uint64_t start = 0;
    std::uint64_t perPage = 0;
    const std::vector<Document> documents = XmlParser::xmlToDocuments(reply, total, start, perPage);
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].keyValues().size(), 1000u);
    EXPECT_EQ(documents[0].keyValues().at("key999"), KeyValue("999", true));
    EXPECT_EQ(total, 1u);
}

TEST(OnePassListing, PageReadsTheTotalsInTheDeclaredEncoding) {
    // Read as UTF-8 the entries are fine, but the declared ASCII refuses the byte: the page
    // fails as reading the documents and then the totals would.
    const std::string reply =
        "<?xml version='1.0' encoding='US-ASCII'?>" +
        feed("<os:totalResults>5</os:totalResults><atom:entry><atom:title>caf\xc3\xa9"
             "</atom:title></atom:entry>");
    // Without totals asked for, only the UTF-8 reading takes place, so the declared encoding has
    // no say and the two bytes of the accented letter arrive unchanged.
    EXPECT_EQ(XmlParser::xmlToDocuments(reply).at(0).name, "caf\xc3\xa9");
    std::uint64_t total = 0;
    std::uint64_t start = 0;
    std::uint64_t perPage = 0;
    EXPECT_THROW(XmlParser::xmlToDocuments(reply, total, start, perPage),
                 Poco::XML::XMLException);
}

struct EncodingCase {
    const char* start;
    // True only where the start alone settles that UTF-8 gives the declared reading. In the table
    // an unfinished declaration, a byte order mark, a leading blank and an empty start all answer
    // false.
    bool readsAsUtf8;
};

// The accepted declarations show that the encoding name is compared without regard to case, that
// either kind of quote will do, and that blanks may stand around the equals sign.
TEST(OnePassListing, KnowsWhenUtf8ReadsLikeTheDeclaredEncoding) {
    const EncodingCase cases[] = {
        {"<atom:feed/>", true},
        {"<?xml version='1.0'?><a/>", true},
        {"<?xml version='1.0' encoding='UTF-8'?><a/>", true},
        {"<?xml version=\"1.0\" encoding = \"utf-8\"?><a/>", true},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", false},
        {"<?xml version='1.0' encoding='UTF-16'?><a/>", false},
        {"<?xml version='1.0' encoding='UTF-8", false},
        {"\xef\xbb\xbf<a/>", false},
        {"", false},
        {" <a/>", false},
    };
    for (const EncodingCase& c : cases) {
        EXPECT_EQ(AtomListingReader::readsAsUtf8(c.start), c.readsAsUtf8) << c.start;
    }
}

}  // namespace

namespace {

using NIMB::AtomEntryFields;

// Entry dates in the form the service writes are read without the general date parser; they
// must give exactly its seconds, and anything else must reach it.
TEST(EntryDates, TheServiceFormReadsLikeTheDateParser) {
    // The formatted date takes 20 characters and the closing null, 21 in all.
    char text[32];
    // The range holds both kinds of century year: 2000 is a leap year, 2100 is not, so a rule that
    // looks only at division by 4 gives a wrong day from March 2100 on.
    for (int year = 1970; year <= 2104; ++year) {
        for (int month = 1; month <= 12; ++month) {
            // Runs to 31 in every month on purpose, so that days such as 30 February reach both
            // readers as well.
            for (int day = 1; day <= 31; day += 1) {
                // The time is derived from the day and stays in range, so only the day can make a
                // date impossible. Day 10 gives 10:10:10, and day 31 gives 07:37:43, from 31 % 24,
                // 217 % 60 and 403 % 60.
                std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month,
                              day, day % 24, (day * 7) % 60, (day * 13) % 60);
                std::uint64_t expected = 0;
                try {
                    expected = NIMB::XmlReading::toSeconds(text);
                } catch (const Poco::SyntaxException&) {
                    EXPECT_THROW(AtomEntryFields::secondsOf(text), Poco::SyntaxException) << text;
                    continue;
                }
                // ASSERT ends the test at the first wrong date; with 135 * 12 * 31 = 50220
                // combinations, one error in the arithmetic could otherwise print thousands of
                // failures.
                ASSERT_EQ(AtomEntryFields::secondsOf(text), expected) << text;
            }
        }
    }
}

TEST(EntryDates, OtherFormsGoToTheDateParser) {
    const char* const texts[] = {
        "1969-12-31T23:59:59Z", "2020-02-29T23:59:59Z", "2021-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z", "2020-01-01T24:00:00Z", "2020-01-01T12:60:00Z",
        "2020-01-01T12:00:60Z", "2020-13-01T00:00:00Z", "2020-00-10T00:00:00Z",
        "2020-01-00T00:00:00Z", "2020-01-01T12:00:00+02:00", "2020-01-01T12:00:00.5Z",
        "2020-01-01 12:00:00Z", "2020-01-01T12:00:00z", "202x-01-01T12:00:00Z",
        "9999-12-31T23:59:59Z", "Wed, 01 Jan 2020 12:00:00 GMT", "",
    };
    // Each reader's outcome becomes one string, either the seconds or the exception's display
    // text, so results and failures are compared alike. Separate try blocks are needed: with a
    // shared one, a throw from the first reader would skip the second.
    for (const char* text : texts) {
        std::string expected;
        std::string read;
        try {
            expected = std::to_string(NIMB::XmlReading::toSeconds(text));
        } catch (const Poco::Exception& e) {
            expected = e.displayText();
        }
        try {
            read = std::to_string(AtomEntryFields::secondsOf(text));
        } catch (const Poco::Exception& e) {
            read = e.displayText();
        }
        EXPECT_EQ(read, expected) << text;
    }
}

}  // namespace
