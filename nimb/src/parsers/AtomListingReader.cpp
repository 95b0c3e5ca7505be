#include "parsers/AtomListingReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include <Poco/SAX/Attributes.h>
#include <Poco/XML/Name.h>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

// A fresh document as the entry readers start one: `objectType` 1 until an entry says what
// it is.
Document freshDocument() {
    Document document;
    document.objectType = 1;
    return document;
}

// The name a tree gives the element: the qualified name, or the local name without one.
const std::string& nodeNameOf(const std::string& localName, const std::string& qname) {
    return qname.empty() ? localName : qname;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

AtomListingReader::AtomListingReader(unsigned parts, std::uint64_t ownerId)
    : parts_(parts), ownerId_(ownerId) {}

void AtomListingReader::read(const std::string& reply, bool utf8) {
    if ((parts_ & kEntries) != 0) {
        // Growing the list of a large listing step by step costs more than counting the start
        // tags first. Entry tags hidden in comments would make the count too high, so it is
        // held to a share of the reply's size that no real listing comes near.
        std::size_t tags = 0;
        for (std::size_t at = reply.find("<atom:entry"); at != std::string::npos;
             at = reply.find("<atom:entry", at + 1)) {
            ++tags;
        }
        documents_.reserve(std::min(tags, reply.size() / 256));
    }
    XmlReading::parseEvents(reply, *this, this, utf8);
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

std::vector<Document> AtomListingReader::takeDocuments() {
    folders_.clear();
    return std::move(documents_);
}

std::pair<std::vector<Folder>, std::vector<Document>> AtomListingReader::takeFolderDocuments() {
    std::pair<std::vector<Folder>, std::vector<Document>> result;
    result.first.reserve(folders_.size());
    result.second.reserve(documents_.size() - folders_.size());
    auto folder = folders_.begin();
    for (std::size_t slot = 0; slot < documents_.size(); ++slot) {
        if (folder != folders_.end() && folder->first == slot) {
            result.first.push_back(std::move(folder->second));
            ++folder;
        } else {
            result.second.push_back(std::move(documents_[slot]));
        }
    }
    documents_.clear();
    folders_.clear();
    return result;
}

bool AtomListingReader::storeTotals(std::uint64_t& totalResults, std::uint64_t& startIndex,
                                    std::uint64_t& itemsPerPage) const {
    if (feedDepth_ == 0) {
        return false;
    }
    std::uint64_t* const targets[] = {&totalResults, &startIndex, &itemsPerPage};
    for (const auto& [total, text] : totals_) {
        // Straight into the caller's variable: an empty element keeps the caller's value.
        AtomEntryFields::readNumber(text, *targets[static_cast<int>(total)]);
    }
    return totals_.size() == 3;
}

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
    if (close == std::string::npos || close - at != 5) {
        return false;
    }
    static const char kUtf8[] = "utf-8";
    for (std::size_t i = 0; i < 5; ++i) {
        if (std::tolower(static_cast<unsigned char>(declaration[at + i])) != kUtf8[i]) {
            return false;
        }
    }
    return true;
}

void AtomListingReader::startElement(const Poco::XML::XMLString& uri,
                                     const Poco::XML::XMLString& localName,
                                     const Poco::XML::XMLString& qname,
                                     const Poco::XML::Attributes& attributes) {
    ++depth_;
    const std::string& name = nodeNameOf(localName, qname);
    if (!open_.empty()) {
        // Only the innermost open entry can be this element's parent.
        OpenEntry& entry = open_.back();
        if (depth_ == entry.depth + 1) {
            entry.hasChildNode = true;
            if (!entry.failed) {
                startChild(entry, name, uri, attributes);
            }
        }
    }
    if ((parts_ & kEntries) != 0 && std::string_view(name) == "atom:entry") {
        OpenEntry entry;
        entry.slot = documents_.size();
        entry.depth = depth_;
        documents_.push_back(freshDocument());
        open_.push_back(std::move(entry));
    }
    if ((parts_ & kTotals) != 0) {
        startTotal(name, uri, localName);
    }
}

void AtomListingReader::endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                                   const Poco::XML::XMLString&) {
    if (!open_.empty() && open_.back().depth == depth_) {
        OpenEntry& entry = open_.back();
        // An entry without child nodes is left as it started.
        if (entry.hasChildNode && !entry.failed) {
            Document& document = documents_[entry.slot];
            if (entry.fields.isFolder()) {
                folders_.emplace_back(entry.slot, Folder());
                entry.fields.finish(folders_.back().second, document, ownerId_);
            } else {
                Folder unused;  // never touched for a document
                entry.fields.finish(unused, document, ownerId_);
            }
        }
        open_.pop_back();
    }
    if (!open_.empty() && open_.back().collecting && depth_ == open_.back().depth + 1) {
        endChild(open_.back());
    }
    if ((parts_ & kTotals) != 0) {
        endTotal();
    }
    --depth_;
}

void AtomListingReader::characters(const Poco::XML::XMLChar ch[], int start, int length) {
    const auto size = static_cast<std::size_t>(length);
    for (OpenEntry& entry : open_) {
        if (entry.collecting) {
            entry.text.append(ch + start, size);
        }
    }
    otherNode();
    if (readingTotal_) {
        totalText_.append(ch + start, size);
    }
}

void AtomListingReader::ignorableWhitespace(const Poco::XML::XMLChar ch[], int start,
                                            int length) {
    // A tree keeps it as text.
    characters(ch, start, length);
}

void AtomListingReader::processingInstruction(const Poco::XML::XMLString&,
                                              const Poco::XML::XMLString&) {
    otherNode();
}

void AtomListingReader::skippedEntity(const Poco::XML::XMLString&) { otherNode(); }

void AtomListingReader::comment(const Poco::XML::XMLChar[], int, int) { otherNode(); }

void AtomListingReader::otherNode() {
    if (!open_.empty() && open_.back().depth == depth_) {
        open_.back().hasChildNode = true;
    }
}

void AtomListingReader::startChild(OpenEntry& entry, const std::string& name,
                                   const std::string& uri,
                                   const Poco::XML::Attributes& attributes) {
    const int count = attributes.getLength();
    const AtomEntryFields::Child kind = AtomEntryFields::classify(name, count > 0, uri);
    if (kind == AtomEntryFields::Child::Link || kind == AtomEntryFields::Child::Category) {
        for (int i = 0; i < count; ++i) {
            entry.fields.attribute(kind, attributes.getQName(i), attributes.getValue(i));
        }
        return;
    }
    if (!AtomEntryFields::readsText(kind)) {
        return;
    }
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

void AtomListingReader::noteFailure(OpenEntry& entry) {
    entry.failed = true;
    if (!failure_ || entry.slot < failedSlot_) {
        failure_ = std::current_exception();
        failedSlot_ = entry.slot;
    }
}

void AtomListingReader::startTotal(const std::string& name, const std::string& uri,
                                   const std::string& localName) {
    if (feedClosed_ || totals_.size() == 3 || readingTotal_) {
        return;
    }
    if (feedDepth_ == 0) {
        if (std::string_view(name) == "atom:feed") {
            feedDepth_ = depth_;
        }
        return;
    }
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
    if (readingTotal_ && depth_ == feedDepth_ + 1) {
        totals_.emplace_back(currentTotal_, std::move(totalText_));
        readingTotal_ = false;
    } else if (feedDepth_ != 0 && depth_ == feedDepth_) {
        feedClosed_ = true;
    }
}

}  // namespace NIMB
