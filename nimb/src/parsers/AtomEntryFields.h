#pragma once

#include <cstdint>
#include <string>

#include "records/Document.h"
#include "records/Folder.h"

namespace NIMB {

// What one "atom:entry" says, gathered from its direct children in document order, and the
// record it makes at the end: a folder when its "dc:childFolder" is not 0, otherwise a
// document. The tree walk of XmlParser::nodeToFolderDocument and the one-pass
// AtomListingReader hand every child through here, so the two read an entry alike:
//
//     const AtomEntryFields::Child kind = AtomEntryFields::classify(name, hasAttributes, uri);
//     fields.attribute(kind, attributeName, value);      // each attribute, first to last
//     fields.text(kind, localName, innerText, document);   // when readsText(kind)
//     ...
//     const bool isFolder = fields.finish(folder, document, ownerId);
//
// Key values go to the document as their child is read, whatever the entry turns out to be.
//
// Callers synchronise; one object reads one entry.
class AtomEntryFields {
public:
    enum class Child {
        Title,
        Link,
        ChildFolder,
        ParentFolder,
        DocumentId,
        Published,
        Updated,
        Md5,
        AtomId,
        Category,
        IndexedKey,
        UnindexedKey,
        Ignored,
    };

    // How a direct child of the entry is read. "atom:link" and "atom:category" count only
    // with attributes; without, they are matched by namespace like any other element.
    static Child classify(const std::string& qualifiedName, bool hasAttributes,
                          const std::string& namespaceUri);
    // True for the kinds read from the child's inner text (all text below it, untrimmed).
    static bool readsText(Child kind);

    // One attribute of a Link or Category child; other kinds ignore attributes.
    void attribute(Child kind, const std::string& name, const std::string& value);
    // The inner text of a child whose kind readsText; moved from when it is kept. Throws
    // Poco::SyntaxException for an unreadable date.
    void text(Child kind, const std::string& localName, std::string& text, Document& document);
    // True when the entry read so far is a folder.
    bool isFolder() const { return childFolder_ != 0; }
    // Stores what was read into `folder` (and returns true) or into `document`; values the
    // entry did not carry are stored as 0 or empty.
    bool finish(Folder& folder, Document& document, std::uint64_t ownerId);

    // The number rule of entries and totals, the unsigned extraction `std::istream >>
    // std::uint64_t` performs: blanks skipped, optional sign, digits up to the first other
    // character. A minus sign wraps the value, more than 64 bits gives the largest value, no
    // digit gives 0. Text that is empty or only blanks leaves `value` as it was.
    static void readNumber(const std::string& text, std::uint64_t& value);
    static std::uint64_t numberOf(const std::string& text);
    // Dates: seconds since 1970-01-01 UTC, as XmlReading::toSeconds reads them.
    static std::uint64_t secondsOf(const std::string& text);
    // A fresh document as the entry readers start one: `objectType` 1 until an entry says
    // what it is.
    static Document freshDocument();

private:
    std::string name_;
    std::uint64_t length_ = 0;
    std::string mimeType_;
    std::string href_;
    std::uint64_t childFolder_ = 0;
    std::uint64_t parentFolder_ = 0;
    std::uint64_t documentId_ = 0;
    std::uint64_t created_ = 0;
    std::uint64_t updated_ = 0;
    std::string md5_;
    std::string atomId_;
    bool categorised_ = false;
};

}  // namespace NIMB
