#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/LexicalHandler.h>

#include "parsers/AtomEntryFields.h"
#include "records/Document.h"
#include "records/Folder.h"

struct XML_ParserStruct;

namespace NIMB {

// Reads the entries and the OpenSearch totals of an Atom listing in one pass over the parse
// events, without building a tree. What it returns is what reading the parsed tree gives:
// every "atom:entry" at any depth, in document order, read as XmlParser::nodeToFolderDocument
// reads it (through the same AtomEntryFields), and the totals as
// XmlParser::fetchOpenSearchTotals stores them. It parses with XmlReading's settings and
// depth cap, so it throws where the tree-built reading throws, parse errors first and then
// the first failing entry (an unreadable date) in document order. Unlike a tree it holds no
// names in a fixed-size pool, so a reply with many distinct element names reads too.
//
// A reply that parses cleanly without a document type declaration and within the depth cap
// (every listing the service sends) is read straight from the XML library underneath the
// parser, with the parser's settings; the events are the same, the parser's own handling of
// names and attributes is not paid for. Any other reply, and one that fails, is read again
// through the parser itself, so entities, encodings it adds and every exception stay its own.
//
//     AtomListingReader reader(AtomListingReader::kEntries | AtomListingReader::kTotals);
//     reader.read(reply, true);
//     std::vector<Document> documents = reader.takeDocuments();
//     reader.storeTotals(total, start, perPage);
//
// A reply may also be read as it arrives, piece by piece, without its whole text: begin,
// feed each piece, finish (which throws where read throws). That reading is bounded by what
// its records cost rather than by the reply's size: more entries than `mostEntries`, the text
// of one entry past kLongestEntryText or a piece of markup (a tag, a comment) past
// kLongestMarkup refuse the reply at once ("reply too large"), so a server that keeps
// sending costs no more than the records asked for. A reply of up to kKeptText bytes is also
// kept, so that one the parser has to read (see above) is read again through it, exceptions
// and all; a longer one that needs the parser fails with its own error instead (the XML
// library's message for a reply that is not well-formed, the depth cap's, or a refused
// document type declaration), and one that declares an encoding other than UTF-8 has its
// totals read as UTF-8 too.
//
//     AtomListingReader reader(AtomListingReader::kEntries | AtomListingReader::kTotals);
//     reader.begin(true, 1000, announcedLength);
//     while (more) if (!reader.feed(piece, size)) break;  // false: refused, stop reading
//     reader.finish();                                   // throws what refused it
//
// Callers synchronise; one reader reads one reply.
class AtomListingReader : public Poco::XML::DefaultHandler, public Poco::XML::LexicalHandler {
public:
    static constexpr unsigned kEntries = 1;
    static constexpr unsigned kTotals = 2;

    // `parts`: what to read (kEntries, kTotals or both). `ownerId` goes to the records of
    // the entries, as the entry reader's owner id argument.
    explicit AtomListingReader(unsigned parts, std::uint64_t ownerId = 0);

    // Parses the whole reply, as UTF-8 whatever its declaration names when `utf8` is set.
    void read(const std::string& reply, bool utf8);

    // --- Reading as the reply arrives -----------------------------------------------------
    // The most text one entry may carry (the children it reads, together) when read as it
    // arrives; a real entry carries a few hundred bytes.
    static constexpr std::size_t kLongestEntryText = 1024 * 1024;
    // The most bytes of one piece of markup (a start tag with its attributes, a comment, a
    // processing instruction) and of the text of one OpenSearch total.
    static constexpr std::size_t kLongestMarkup = 1024 * 1024;
    // Replies up to this size are kept whole while they are read as they arrive.
    static constexpr std::size_t kKeptText = 1024 * 1024;

    // Starts a reading piece by piece. `expectedBytes`, when known, sizes the list of records
    // (never beyond `mostEntries`); replies up to `keptText` bytes are kept.
    void begin(bool utf8, std::size_t mostEntries, std::uint64_t expectedBytes = 0,
               std::size_t keptText = kKeptText);
    // The next piece of the reply. False once the reply is refused: nothing more is read, and
    // finish throws why.
    bool feed(const char* data, std::size_t size);
    // After the last piece: throws what read would throw for the whole text (what refused the
    // reply, for one refused).
    void finish();
    // The whole reply when it was short enough to keep, else empty.
    const std::string& keptText() const { return kept_; }
    // After finish: the totals as a listing page reads them (XmlParser::xmlToDocuments with
    // totals), into the caller's variables. A kept reply that may read otherwise in the
    // encoding it declares has them read again in that encoding, which may throw where the
    // UTF-8 reading did not; a longer one has them as read.
    void storePageTotals(std::uint64_t& totalResults, std::uint64_t& startIndex,
                         std::uint64_t& itemsPerPage) const;

    // Every entry as a document, a folder entry as a fresh document with only its key values
    // (what XmlParser::nodeToDocument makes of it).
    std::vector<Document> takeDocuments();
    // Every entry as the folder or the document it is, each list in feed order.
    std::pair<std::vector<Folder>, std::vector<Document>> takeFolderDocuments();
    // The totals of the first "atom:feed" into the caller's variables, with the result of
    // XmlParser::fetchOpenSearchTotals: true once all three were read.
    bool storeTotals(std::uint64_t& totalResults, std::uint64_t& startIndex,
                     std::uint64_t& itemsPerPage) const;

    // True when reading `reply` as UTF-8 whatever it declares gives what reading it in the
    // encoding it declares gives: no byte order mark, and no XML declaration or one that
    // names UTF-8 or no encoding. False when in doubt.
    static bool readsAsUtf8(const std::string& reply);

    // --- Parse events (not for callers) ---------------------------------------------------
    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname,
                      const Poco::XML::Attributes& attributes) override;
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override;
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override;
    void ignorableWhitespace(const Poco::XML::XMLChar ch[], int start, int length) override;
    void processingInstruction(const Poco::XML::XMLString& target,
                               const Poco::XML::XMLString& data) override;
    void skippedEntity(const Poco::XML::XMLString& name) override;
    void comment(const Poco::XML::XMLChar ch[], int start, int length) override;
    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                  const Poco::XML::XMLString&) override {}
    void endDTD() override {}
    void startEntity(const Poco::XML::XMLString&) override {}
    void endEntity(const Poco::XML::XMLString&) override {}
    void startCDATA() override {}
    void endCDATA() override {}

private:
    struct ParserFree {
        void operator()(XML_ParserStruct* parser) const;
    };

    // The direct reading, see above; false when the reply has to go through the parser.
    bool readDirectly(const std::string& reply, bool utf8);
    // The XML library's parser with the parser's settings and this reader's handlers.
    bool startDirect(bool utf8);
    void reset();
    // Reading as the reply arrives: the reply goes no further, for `why`.
    template <typename Failure>
    void refuse(const Failure& why);
    // The error of a reply too long to keep that needed the parser.
    std::exception_ptr streamedFailure() const;
    void keep(const char* data, std::size_t size);
    void noteEvent() { sinceEvent_ = 0; }
    // The events of both readings, the element's name as a tree names it.
    template <typename Attributes>
    void onStart(const std::string& name, const std::string& uri, const std::string& localName,
                 const Attributes& attributes);
    void onEnd();
    void onText(const char* text, std::size_t length);

    // An entry whose end tag has not come yet. Entries may nest: an inner one is its own
    // record and, inside a child of the outer one, part of that child's text.
    struct OpenEntry {
        std::size_t slot = 0;   // index of its record in documents_
        std::size_t depth = 0;  // element depth of the entry itself
        bool hasChildNode = false;  // a tree would give it a child node of any kind
        bool failed = false;        // a child threw; the rest of the entry is not read
        std::size_t collected = 0;  // bytes of text read for its children so far
        AtomEntryFields fields;
        // The direct child being read for its inner text, if any.
        bool collecting = false;
        AtomEntryFields::Child kind = AtomEntryFields::Child::Ignored;
        std::string localName;
        std::string text;
    };

    enum class Total { Results = 0, StartIndex = 1, ItemsPerPage = 2 };

    template <typename Attributes>
    void startChild(OpenEntry& entry, const std::string& name, const std::string& uri,
                    const Attributes& attributes);
    void endChild(OpenEntry& entry);
    void noteFailure(OpenEntry& entry);
    // A node other than an element in the current element: a child node of an entry whose
    // own content it is.
    void otherNode();
    void startTotal(const std::string& name, const std::string& uri,
                    const std::string& localName);
    void endTotal();

    const unsigned parts_;
    const std::uint64_t ownerId_;
    std::size_t depth_ = 0;
    // Direct reading: the names of the current element, and whether to hand over.
    std::string uri_;
    std::string localName_;
    std::string qname_;
    bool handOver_ = false;

    std::vector<Document> documents_;                    // one per entry, in start-tag order
    std::vector<std::pair<std::size_t, Folder>> folders_;  // slot of each folder entry
    std::vector<OpenEntry> open_;                        // innermost last
    std::size_t failedSlot_ = 0;
    std::exception_ptr failure_;  // of the first failing entry in document order

    // Totals: the OpenSearch children of the first "atom:feed" with each one's inner text.
    std::size_t feedDepth_ = 0;  // 0 until the first feed opens
    bool feedClosed_ = false;
    bool readingTotal_ = false;  // inside a total, at any depth below it
    Total currentTotal_ = Total::Results;
    std::string totalText_;
    std::vector<std::pair<Total, std::string>> totals_;

    // Reading as the reply arrives.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
    bool streaming_ = false;
    bool utf8_ = true;
    std::size_t mostEntries_ = std::numeric_limits<std::size_t>::max();
    std::uint64_t sinceEvent_ = 0;    // bytes fed since the last parse event
    bool parseFailed_ = false;        // the XML library found the reply not well-formed
    int parseError_ = 0;              // its error code, line and column
    std::uint64_t errorLine_ = 0;
    std::uint64_t errorColumn_ = 0;
    bool declaresDocumentType_ = false;
    std::string kept_;
    std::size_t keptText_ = kKeptText;
    bool keptWhole_ = true;
    bool headReadsAsUtf8_ = true;
    std::exception_ptr refusal_;
};

}  // namespace NIMB
