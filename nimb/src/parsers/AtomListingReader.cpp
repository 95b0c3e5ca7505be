/*
 * Reads an Atom listing in one pass and gathers its entries, its totals or both, as `parts_` asks.
 * Two sources feed the same `onStart`, `onEnd`, `onText` and `otherNode`: expat's callbacks, tried
 * first, and Poco's SAX events when the direct reading has to be given up. `read` takes a whole
 * reply, while `begin`, `feed` and `finish` take it in pieces and keep a limited amount of text
 * for a second reading. `open_` is the stack of unfinished entries, and `documents_` has one slot
 * per entry in feed order. Failures are stored during parsing and thrown afterwards; results are
 * taken last.
 */
#include "parsers/AtomListingReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include <expat.h>

#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/XML/Name.h>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

// The name a tree gives the element: the qualified name, or the local name without one.
const std::string& nodeNameOf(const std::string& localName, const std::string& qname) {
    return qname.empty() ? localName : qname;
}

// The four characters XML itself counts as white space.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

AtomListingReader::AtomListingReader(unsigned parts, std::uint64_t ownerId)
    : parts_(parts), ownerId_(ownerId) {}

// Tries the direct reading first. Whatever stops it, a syntax error included, sends the reply
// through the general parser from the start, so the exception for a malformed reply is that
// parser's.
void AtomListingReader::read(const std::string& reply, bool utf8) {
    if ((parts_ & kEntries) != 0) {
        // Growing the list of a large listing step by step costs more than counting the start
        // tags first. Entry tags hidden in comments would make the count too high, so it is
        // held to a share of the reply's size that no real listing comes near.
        static const char kTag[] = "<atom:entry";
        constexpr std::size_t kTagLength = sizeof(kTag) - 1;
        std::size_t tags = 0;
        const char* const end = reply.data() + reply.size();
        // The step runs only after a hit, which lies wholly before `end`, so `at` cannot pass it.
        for (const char* at = reply.data();; at += kTagLength) {
            // memmem: a listing holds a "<" every few bytes, which a search for the first
            // character of the tag stops at each time.
            at = static_cast<const char*>(
                memmem(at, static_cast<std::size_t>(end - at), kTag, kTagLength));
            if (at == nullptr) {
                break;
            }
            ++tags;
        }
        // A reply of 256000 bytes reserves at most 1000 slots, however many tags were counted.
        // This limits the reservation alone; the list can still grow beyond it.
        documents_.reserve(std::min(tags, reply.size() / 256));
    }
    if (!readDirectly(reply, utf8)) {
        // Drops what the first attempt gathered, or its entries and totals would be there twice.
        reset();
        XmlReading::parseEvents(reply, *this, this, utf8);
    }
    // Raised last: the failure of an entry shows only when the reply as a whole could be parsed.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

// Returns the slots of all entries. A folder's slot is among them, as a document that `finish` did
// not fill.
std::vector<Document> AtomListingReader::takeDocuments() {
    folders_.clear();
    return std::move(documents_);
}

std::pair<std::vector<Folder>, std::vector<Document>> AtomListingReader::takeFolderDocuments() {
    // Folders were kept as their entries ended, so an inner entry's folder comes before the
    // folder of the entry around it: back into feed order first.
    std::sort(folders_.begin(), folders_.end(),
              [](const auto& first, const auto& second) { return first.first < second.first; });
    std::pair<std::vector<Folder>, std::vector<Document>> result;
    result.first.reserve(folders_.size());
    // The documents close up in place over the folders' slots: a large listing is not held
    // twice.
    std::size_t kept = 0;
    // `folders_` is sorted by slot, so one iterator moving forward meets each folder. With folders
    // in slots 0 and 2 of four, the documents in 1 and 3 move to 0 and 1, `kept` ends at 2 and the
    // tail is erased.
    auto folder = folders_.begin();
    for (std::size_t slot = 0; slot < documents_.size(); ++slot) {
        if (folder != folders_.end() && folder->first == slot) {
            result.first.push_back(std::move(folder->second));
            ++folder;
            continue;
        }
        // A document already in its place must not be move-assigned to itself, which could leave
        // it empty.
        if (kept != slot) {
            documents_[kept] = std::move(documents_[slot]);
        }
        ++kept;
    }
    documents_.erase(documents_.begin() + static_cast<std::ptrdiff_t>(kept), documents_.end());
    result.second = std::move(documents_);
    // A vector that was moved from holds unspecified contents; clearing it gives a known state.
    documents_.clear();
    folders_.clear();
    return result;
}

bool AtomListingReader::storeTotals(std::uint64_t& totalResults, std::uint64_t& startIndex,
                                    std::uint64_t& itemsPerPage) const {
    // Without an `atom:feed` the caller's variables stay untouched.
    if (feedDepth_ == 0) {
        return false;
    }
    // Indexed by the value of `Total`, so the order here has to follow the enumerators.
    std::uint64_t* const targets[] = {&totalResults, &startIndex, &itemsPerPage};
    // In document order: when an element is repeated, the later text is stored over the earlier
    // one. A repeated element also counts towards the three.
    for (const auto& [total, text] : totals_) {
        // Straight into the caller's variable: an empty element keeps the caller's value.
        AtomEntryFields::readNumber(text, *targets[static_cast<int>(total)]);
    }
    return totals_.size() == 3;
}

// True when the reply starts with "<" and its declaration names UTF-8, in any letter case, or no
// encoding. A declaration that cannot be followed gives false, after which `storePageTotals` has
// the encoding worked out by the library instead.
bool AtomListingReader::readsAsUtf8(const std::string& reply) {
    // A byte order mark, or a first byte other than "<", may select another encoding.
    if (reply.empty() || reply[0] != '<') {
        return false;
    }
    if (reply.compare(0, 5, "<?xml") != 0) {
        return true;
    }
    const std::size_t end = reply.find("?>");
    if (end == std::string::npos) {
        return false;
    }
    const std::string declaration = reply.substr(0, end);
    std::size_t at = declaration.find("encoding");
    if (at == std::string::npos) {
        return true;
    }
    at += std::strlen("encoding");
    while (at < declaration.size() && isXmlSpace(declaration[at])) {
        ++at;
    }
    if (at == declaration.size() || declaration[at] != '=') {
        return false;
    }
    ++at;
    while (at < declaration.size() && isXmlSpace(declaration[at])) {
        ++at;
    }
    if (at == declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return false;
    }
    const char quote = declaration[at++];
    const std::size_t close = declaration.find(quote, at);
    // The length test keeps the loop below within the quoted value.
    if (close == std::string::npos || close - at != 5) {
        return false;
    }
    static const char kUtf8[] = "utf-8";
    for (std::size_t i = 0; i < 5; ++i) {
        // `std::tolower` is undefined for negative values, which a plain char above 127 may have,
        // hence the cast.
        if (std::tolower(static_cast<unsigned char>(declaration[at + i])) != kUtf8[i]) {
            return false;
        }
    }
    return true;
}

// --- The parser's events ----------------------------------------------------------------

namespace {

// The attributes of a parser event.
class ParserAttributes {
public:
    explicit ParserAttributes(const Poco::XML::Attributes& attributes) : attributes_(attributes) {}
    int count() const { return attributes_.getLength(); }
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (int i = 0; i < attributes_.getLength(); ++i) {
            visit(attributes_.getQName(i), attributes_.getValue(i));
        }
    }

private:
    // Borrowed from the event being handled and valid only until its handler returns.
    const Poco::XML::Attributes& attributes_;
};

}  // namespace

void AtomListingReader::startElement(const Poco::XML::XMLString& uri,
                                     const Poco::XML::XMLString& localName,
                                     const Poco::XML::XMLString& qname,
                                     const Poco::XML::Attributes& attributes) {
    onStart(nodeNameOf(localName, qname), uri, localName, ParserAttributes(attributes));
}

void AtomListingReader::endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                                   const Poco::XML::XMLString&) {
    onEnd();
}

void AtomListingReader::characters(const Poco::XML::XMLChar ch[], int start, int length) {
    onText(ch + start, static_cast<std::size_t>(length));
}

void AtomListingReader::ignorableWhitespace(const Poco::XML::XMLChar ch[], int start,
                                            int length) {
    // A tree keeps it as text.
    onText(ch + start, static_cast<std::size_t>(length));
}

// A tree has a node for it, so it can make an entry count as one with child nodes; its contents do
// not matter.
void AtomListingReader::processingInstruction(const Poco::XML::XMLString&,
                                              const Poco::XML::XMLString&) {
    otherNode();
}

void AtomListingReader::skippedEntity(const Poco::XML::XMLString&) { otherNode(); }

void AtomListingReader::comment(const Poco::XML::XMLChar[], int, int) { otherNode(); }

// --- Direct reading -------------------------------------------------------------------------

namespace {

// The attributes as the XML library hands them over: name, value, name, value, ..., null.
// Names come split as the parser asks for them: "uri<TAB>local<TAB>prefix", "uri<TAB>local"
// or "local"; the parser joins prefix and local name into the qualified name the same way.
class LibraryAttributes {
public:
    explicit LibraryAttributes(const XML_Char** attributes) : attributes_(attributes) {}
    // Tells just whether there are any, which is all `startChild` asks, and so avoids walking the
    // list.
    int count() const { return attributes_[0] == nullptr ? 0 : 1; }
    template <typename Visit>
    void forEach(Visit&& visit) const {
        std::string qname;
        for (const XML_Char** at = attributes_; *at != nullptr; at += 2) {
            const std::string_view name(at[0]);
            const std::size_t tab = name.find('\t');
            if (tab == std::string_view::npos) {
                qname.assign(name);
            } else {
                const std::string_view rest = name.substr(tab + 1);
                const std::size_t second = rest.find('\t');
                if (second == std::string_view::npos) {
                    qname.assign(rest);
                } else {
                    // The prefix comes last in the triplet but first in the qualified name:
                    // "uri<TAB>length<TAB>p" becomes "p:length".
                    qname.assign(rest.substr(second + 1));
                    qname += ':';
                    qname.append(rest.substr(0, second));
                }
            }
            visit(qname, std::string(at[1]));
        }
    }

private:
    const XML_Char** attributes_;
};

}  // namespace

void AtomListingReader::ParserFree::operator()(XML_ParserStruct* parser) const {
    XML_ParserFree(parser);
}

// Gives false when the library cannot create a parser. With `utf8` set, the encoding named in the
// reply is overridden; otherwise expat goes by the byte order mark and the declaration. The
// callbacks hold `this`, so the object must stay where it is while the parser lives.
bool AtomListingReader::startDirect(bool utf8) {
    // The parser's settings: namespace processing with names as "uri<TAB>local<TAB>prefix",
    // no parameter entities; no handler for encodings the library does not know itself.
    parser_.reset(XML_ParserCreateNS(utf8 ? "UTF-8" : nullptr, '\t'));
    if (!parser_) {
        return false;
    }
    XML_Parser p = parser_.get();
    XML_SetReturnNSTriplet(p, 1);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(p, this);
    XML_SetElementHandler(
        p,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* self = static_cast<AtomListingReader*>(data);
            self->noteEvent();
            // After a hand-over, element and text events are ignored but the parser runs on. What
            // was gathered is incomplete from here and has to be discarded.
            if (self->handOver_) {
                return;
            }
            // `depth_` does not count the new element yet: with a maximum of 3, the fourth nested
            // element triggers the hand-over.
            if (self->depth_ >= XmlReading::kMaxDepth) {
                // The parser's depth cap and its exception.
                self->handOver_ = true;
                return;
            }
            const std::string_view full(name);
            const std::size_t tab = full.find('\t');
            if (tab == std::string_view::npos) {
                // These strings are members so that their buffers are reused from one element to
                // the next.
                self->uri_.clear();
                self->localName_.assign(full);
                self->qname_.assign(full);
            } else {
                // "uri<TAB>entry<TAB>atom" gives the local name "entry" and the qualified name
                // "atom:entry". An element in a default namespace has no second tab, and both
                // names are the same.
                self->uri_.assign(full.substr(0, tab));
                const std::string_view rest = full.substr(tab + 1);
                const std::size_t second = rest.find('\t');
                self->localName_.assign(rest.substr(0, second));
                if (second == std::string_view::npos) {
                    self->qname_.assign(self->localName_);
                } else {
                    self->qname_.assign(rest.substr(second + 1));
                    self->qname_ += ':';
                    self->qname_.append(self->localName_);
                }
            }
            self->onStart(self->qname_, self->uri_, self->localName_,
                          LibraryAttributes(attributes));
        },
        [](void* data, const XML_Char*) {
            auto* self = static_cast<AtomListingReader*>(data);
            self->noteEvent();
            // Ignored start tags did not raise `depth_`, so their end tags must not lower it.
            if (!self->handOver_) {
                self->onEnd();
            }
        });
    XML_SetCharacterDataHandler(p, [](void* data, const XML_Char* text, int length) {
        auto* self = static_cast<AtomListingReader*>(data);
        self->noteEvent();
        if (!self->handOver_) {
            self->onText(text, static_cast<std::size_t>(length));
        }
    });
    XML_SetCommentHandler(p, [](void* data, const XML_Char*) {
        auto* self = static_cast<AtomListingReader*>(data);
        self->noteEvent();
        self->otherNode();
    });
    XML_SetProcessingInstructionHandler(p, [](void* data, const XML_Char*, const XML_Char*) {
        auto* self = static_cast<AtomListingReader*>(data);
        self->noteEvent();
        self->otherNode();
    });
    // Entities and defaulted attributes are the parser's business.
    XML_SetStartDoctypeDeclHandler(
        p, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            auto* self = static_cast<AtomListingReader*>(data);
            self->handOver_ = true;
            // Lets `streamedFailure` tell this cause from nesting that is too deep, as both set
            // `handOver_`.
            self->declaresDocumentType_ = true;
        });
    XML_SetSkippedEntityHandler(p, [](void* data, const XML_Char*, int) {
        auto* self = static_cast<AtomListingReader*>(data);
        self->handOver_ = true;
        self->declaresDocumentType_ = true;
    });
    return true;
}

// Expat takes the length as an int, so a larger reply is left to the general parser at once. On
// false, partial results may remain for the caller to reset.
bool AtomListingReader::readDirectly(const std::string& reply, bool utf8) {
    if (reply.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !startDirect(utf8)) {
        return false;
    }
    const XML_Status status =
        XML_Parse(parser_.get(), reply.data(), static_cast<int>(reply.size()), XML_TRUE);
    parser_.reset();
    // A well-formed reply is not enough: after a hand-over, events were ignored and the result has
    // gaps.
    return status == XML_STATUS_OK && !handOver_;
}

// --- Reading as the reply arrives -----------------------------------------------------------

void AtomListingReader::begin(bool utf8, std::size_t mostEntries, std::uint64_t expectedBytes,
                              std::size_t keptText) {
    // Clears the gathered entries and totals. `reset` leaves the streaming state alone, so that is
    // renewed line by line below.
    reset();
    streaming_ = true;
    utf8_ = utf8;
    mostEntries_ = mostEntries;
    sinceEvent_ = 0;
    parseFailed_ = false;
    declaresDocumentType_ = false;
    kept_.clear();
    keptText_ = keptText;
    keptWhole_ = true;
    headReadsAsUtf8_ = true;
    refusal_ = nullptr;
    // The smaller of two bounds: at most 500 entries and 51200 expected bytes reserve 200 slots.
    // The comparison is made in 64 bits, before the value is narrowed to `std::size_t`.
    if ((parts_ & kEntries) != 0) {
        // As read() sizes it, without the tags to count: no real entry is shorter.
        documents_.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(mostEntries, expectedBytes / 256)));
    }
    // Stored instead of thrown: `feed` then returns false and `finish` raises it.
    if (!startDirect(utf8)) {
        refuse(std::bad_alloc());
    }
}

// Collects the reply while it fits into `keptText_` bytes. The first piece that does not fit ends
// this for good: the head is judged for its encoding and its memory is given back. `keptWhole_`
// thus tells whether the reply so far can be read a second time.
void AtomListingReader::keep(const char* data, std::size_t size) {
    if (!keptWhole_) {
        return;
    }
    if (kept_.size() + size <= keptText_) {
        kept_.append(data, size);
        return;
    }
    // The head decides how the totals are read; what follows is read once, as it comes.
    kept_.append(data, std::min(size, keptText_ + 1 - kept_.size()));
    // The head now ends at most one byte past the limit: with a limit of 1000, 900 bytes kept and
    // a piece of 300, 101 are added.
    headReadsAsUtf8_ = readsAsUtf8(kept_);
    keptWhole_ = false;
    // The swap releases the buffer, which `clear` would normally hold on to.
    std::string().swap(kept_);
}

// False means that no more pieces are wanted and that `finish` will throw the reason. True does
// not mean that the text was well-formed so far: a failure may be waiting for the second reading.
bool AtomListingReader::feed(const char* data, std::size_t size) {
    if (refusal_) {
        return false;
    }
    // Comes before parsing, because the piece that stops the direct reading has to be part of the
    // second reading too.
    keep(data, size);
    // Once the direct reading has failed, further pieces are just collected.
    const bool direct = !handOver_ && !parseFailed_;
    if (direct) {
        XML_Parser p = parser_.get();
        // Pieces are the transport's reads, far below the library's int.
        sinceEvent_ += size;
        // `refuse` stops the parser, which also makes `XML_Parse` return an error; `refusal_`
        // tells that case from malformed text.
        if (XML_Parse(p, data, static_cast<int>(size), XML_FALSE) != XML_STATUS_OK &&
            !refusal_) {
            parseFailed_ = true;
            // Copied now, because `finish` frees the parser before it builds an exception from
            // them.
            parseError_ = static_cast<int>(XML_GetErrorCode(p));
            errorLine_ = XML_GetCurrentLineNumber(p);
            errorColumn_ = XML_GetCurrentColumnNumber(p);
        }
        if (refusal_) {
            return false;
        }
        if (sinceEvent_ > kLongestMarkup) {
            // The library holds an unfinished tag or comment whole until it ends.
            refuse(Poco::RangeException("reply too large", "markup longer than " +
                                                               std::to_string(kLongestMarkup) +
                                                               " bytes"));
            return false;
        }
    }
    // While the whole reply is kept, the failure can wait for `finish` to read it again. Without
    // the text there is no second reading, so the failure is final.
    if ((handOver_ || parseFailed_) && !keptWhole_) {
        refusal_ = streamedFailure();
        return false;
    }
    return true;
}

// Ends the reply and raises what went wrong in this order: a refusal, an exception of the parser,
// the stored failure of an entry. The results are complete only when it returns normally.
void AtomListingReader::finish() {
    if (refusal_) {
        std::rethrow_exception(refusal_);
    }
    if (!handOver_ && !parseFailed_) {
        // The empty last piece tells expat that the document is over; an element left open comes
        // to light only here.
        XML_Parser p = parser_.get();
        if (XML_Parse(p, nullptr, 0, XML_TRUE) != XML_STATUS_OK && !refusal_) {
            parseFailed_ = true;
            parseError_ = static_cast<int>(XML_GetErrorCode(p));
            errorLine_ = XML_GetCurrentLineNumber(p);
            errorColumn_ = XML_GetCurrentColumnNumber(p);
        }
        if (refusal_) {
            std::rethrow_exception(refusal_);
        }
    }
    parser_.reset();
    // A reply that outgrew the limit had its head judged by `keep` already.
    if (keptWhole_) {
        headReadsAsUtf8_ = readsAsUtf8(kept_);
    }
    if (handOver_ || parseFailed_) {
        if (!keptWhole_) {
            std::rethrow_exception(streamedFailure());
        }
        // Read again through the parser, as read() does; its exceptions come first.
        reset();
        XmlReading::parseEvents(kept_, *this, this, utf8_);
        // The second reading has no expat parser that `refuse` could stop, so the events run to
        // the end and the refusal is raised here.
        if (refusal_) {
            std::rethrow_exception(refusal_);
        }
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void AtomListingReader::storePageTotals(std::uint64_t& totalResults, std::uint64_t& startIndex,
                                        std::uint64_t& itemsPerPage) const {
    // The entries were read in the encoding chosen at `begin`. When the kept declaration does not
    // point to UTF-8, a separate reader goes through the text for the totals and lets the library
    // find the encoding, leaving this object's results untouched. For a longer reply, the totals
    // gathered on the way are used.
    if (keptWhole_ && !headReadsAsUtf8_) {
        AtomListingReader totals(kTotals);
        totals.read(kept_, false);
        totals.storeTotals(totalResults, startIndex, itemsPerPage);
        return;
    }
    storeTotals(totalResults, startIndex, itemsPerPage);
}

template <typename Failure>
void AtomListingReader::refuse(const Failure& why) {
    // The first refusal is the cause to report. Events can still arrive while the parser winds
    // down, and they must not replace it.
    if (refusal_) {
        return;
    }
    refusal_ = std::make_exception_ptr(why);
    if (parser_) {
        // False makes the stop final: the running `XML_Parse` returns an error and cannot be
        // resumed.
        XML_StopParser(parser_.get(), XML_FALSE);
    }
}

// Names the reason why a reply that is no longer kept cannot be read. Call it only with
// `handOver_` or `parseFailed_` set: nesting depth is concluded by elimination, as each other
// hand-over also sets `declaresDocumentType_`.
std::exception_ptr AtomListingReader::streamedFailure() const {
    if (parseFailed_) {
        return std::make_exception_ptr(Poco::XML::SAXParseException(
            XML_ErrorString(static_cast<XML_Error>(parseError_)), std::string(), std::string(),
            static_cast<int>(errorLine_), static_cast<int>(errorColumn_)));
    }
    if (declaresDocumentType_) {
        return std::make_exception_ptr(Poco::XML::SAXParseException(
            "document type declaration in a reply longer than " + std::to_string(keptText_) +
                " bytes",
            std::string(), std::string(), 0, 0));
    }
    return std::make_exception_ptr(Poco::XML::SAXParseException(
        "element nesting deeper than " + std::to_string(XmlReading::kMaxDepth) + " levels",
        std::string(), std::string(), 0, 0));
}

// Clears what the events gather, before a first or a second reading. The kept text, the encoding
// choice and the refusal stay, since `finish` still uses them after this call.
void AtomListingReader::reset() {
    depth_ = 0;
    handOver_ = false;
    documents_.clear();
    folders_.clear();
    open_.clear();
    failedSlot_ = 0;
    failure_ = nullptr;
    feedDepth_ = 0;
    feedClosed_ = false;
    readingTotal_ = false;
    currentTotal_ = Total::Results;
    totalText_.clear();
    totals_.clear();
}

// --- Both readings --------------------------------------------------------------------------

template <typename Attributes>
void AtomListingReader::onStart(const std::string& name, const std::string& uri,
                                const std::string& localName, const Attributes& attributes) {
    // Counts the element itself: the root has depth 1, and a direct child of an entry has the
    // entry's depth plus 1.
    ++depth_;
    if (!open_.empty()) {
        // Only the innermost open entry can be this element's parent.
        OpenEntry& entry = open_.back();
        if (depth_ == entry.depth + 1) {
            entry.hasChildNode = true;
            // After a failure the entry's other children are no longer read, but its depth is
            // still tracked so that its end is recognised.
            if (!entry.failed) {
                startChild(entry, name, uri, attributes);
            }
        }
    }
    // Comes after the child check, so a nested entry is first treated as a child of the entry
    // around it and only then opened as its own.
    if ((parts_ & kEntries) != 0 && std::string_view(name) == "atom:entry") {
        // The cap holds for streaming only; with a cap of 500, the 501st start tag is refused.
        if (documents_.size() >= mostEntries_ && streaming_) {
            refuse(Poco::RangeException("reply too large",
                                        "more than " + std::to_string(mostEntries_) + " entries"));
            return;
        }
        OpenEntry entry;
        // The slot is taken at the start tag, so an outer entry stands before the entries inside
        // it. It is kept as an index because pointers into `documents_` would dangle when the list
        // grows.
        entry.slot = documents_.size();
        entry.depth = depth_;
        documents_.push_back(AtomEntryFields::freshDocument());
        open_.push_back(std::move(entry));
    }
    if ((parts_ & kTotals) != 0) {
        startTotal(name, uri, localName);
    }
}

// One end tag can close an entry, a child being collected or a total. All three are recognised by
// depth, so `depth_` must still count the closing element and is lowered last.
void AtomListingReader::onEnd() {
    if (!open_.empty() && open_.back().depth == depth_) {
        OpenEntry& entry = open_.back();
        // An entry without child nodes is left as it started.
        if (entry.hasChildNode && !entry.failed) {
            Document& document = documents_[entry.slot];
            if (entry.fields.isFolder()) {
                // The entry's slot in `documents_` remains as a placeholder, which
                // `takeFolderDocuments` removes by this number.
                folders_.emplace_back(entry.slot, Folder());
                entry.fields.finish(folders_.back().second, document, ownerId_);
            } else {
                Folder unused;  // never touched for a document
                entry.fields.finish(unused, document, ownerId_);
            }
        }
        open_.pop_back();
    }
    // Looked up again after the pop: the top may now be the outer entry, with the entry that just
    // ended as its child.
    if (!open_.empty() && open_.back().collecting && depth_ == open_.back().depth + 1) {
        endChild(open_.back());
    }
    if ((parts_ & kTotals) != 0) {
        endTotal();
    }
    --depth_;
}

void AtomListingReader::onText(const char* text, std::size_t length) {
    // Not just the innermost entry: a child's inner text includes the text at all depths below it,
    // also inside a nested entry.
    for (OpenEntry& entry : open_) {
        if (entry.collecting) {
            // Not restarted for each child, so the limit covers the collected text of the whole
            // entry.
            entry.collected += length;
            if (entry.collected > kLongestEntryText && streaming_) {
                refuse(Poco::RangeException("reply too large",
                                            "an entry's text longer than " +
                                                std::to_string(kLongestEntryText) + " bytes"));
                return;
            }
            entry.text.append(text, length);
        }
    }
    otherNode();
    if (readingTotal_) {
        if (totalText_.size() + length > kLongestMarkup && streaming_) {
            refuse(Poco::RangeException("reply too large", "a total longer than " +
                                                               std::to_string(kLongestMarkup) +
                                                               " bytes"));
            return;
        }
        totalText_.append(text, length);
    }
}

// Counts only directly inside the innermost entry. `onEnd` needs this to tell an entry with
// contents from an empty one, which it does not finish.
void AtomListingReader::otherNode() {
    if (!open_.empty() && open_.back().depth == depth_) {
        open_.back().hasChildNode = true;
    }
}

template <typename Attributes>
void AtomListingReader::startChild(OpenEntry& entry, const std::string& name,
                                   const std::string& uri, const Attributes& attributes) {
    const AtomEntryFields::Child kind =
        AtomEntryFields::classify(name, attributes.count() > 0, uri);
    if (kind == AtomEntryFields::Child::Link || kind == AtomEntryFields::Child::Category) {
        attributes.forEach([&](const std::string& attribute, const std::string& value) {
            entry.fields.attribute(kind, attribute, value);
        });
        return;
    }
    if (!AtomEntryFields::readsText(kind)) {
        return;
    }
    // The text is complete only at the end tag, so the kind, and for a key its name, are
    // remembered until `endChild`.
    entry.collecting = true;
    entry.kind = kind;
    entry.text.clear();
    if (kind == AtomEntryFields::Child::IndexedKey ||
        kind == AtomEntryFields::Child::UnindexedKey) {
        // The local name a tree gives the element: what follows the prefix of its name.
        entry.localName = Poco::XML::Name::localName(name);
    }
}

void AtomListingReader::endChild(OpenEntry& entry) {
    entry.collecting = false;
    try {
        entry.fields.text(entry.kind, entry.localName, entry.text, documents_[entry.slot]);
    } catch (...) {
        // Nothing may be thrown through the parser; the failure is raised once it is done.
        noteFailure(entry);
    }
    entry.text.clear();
}

// Must run inside a catch block, as it takes the current exception. The failure of the lowest slot
// is kept: a nested entry in slot 3 may fail before the outer one in slot 2, whose failure then
// replaces it. Reading goes on, because an earlier slot may still fail.
void AtomListingReader::noteFailure(OpenEntry& entry) {
    entry.failed = true;
    if (!failure_ || entry.slot < failedSlot_) {
        failure_ = std::current_exception();
        failedSlot_ = entry.slot;
    }
}

void AtomListingReader::startTotal(const std::string& name, const std::string& uri,
                                   const std::string& localName) {
    // Nothing is looked for once the feed has ended or three totals are read. Elements inside an
    // open total start no new one; they just add their text to it.
    if (feedClosed_ || totals_.size() == 3 || readingTotal_) {
        return;
    }
    if (feedDepth_ == 0) {
        // The first `atom:feed` counts, at whatever depth it stands, and its depth decides which
        // elements are its direct children.
        if (std::string_view(name) == "atom:feed") {
            feedDepth_ = depth_;
        }
        return;
    }
    // Totals are matched by namespace and local name, so their prefix does not matter.
    if (depth_ != feedDepth_ + 1 || uri != XmlNamespaces::OS) {
        return;
    }
    if (localName == "totalResults") {
        currentTotal_ = Total::Results;
    } else if (localName == "startIndex") {
        currentTotal_ = Total::StartIndex;
    } else if (localName == "itemsPerPage") {
        currentTotal_ = Total::ItemsPerPage;
    } else {
        return;
    }
    readingTotal_ = true;
    totalText_.clear();
}

void AtomListingReader::endTotal() {
    // The depth tells the total's own end tag from that of an element inside it.
    if (readingTotal_ && depth_ == feedDepth_ + 1) {
        totals_.emplace_back(currentTotal_, std::move(totalText_));
        readingTotal_ = false;
    } else if (feedDepth_ != 0 && depth_ == feedDepth_) {
        // Makes `startTotal` ignore whatever follows, a second feed included.
        feedClosed_ = true;
    }
}

}  // namespace NIMB
