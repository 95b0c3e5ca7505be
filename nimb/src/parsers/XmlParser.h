#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>

#include "records/Document.h"
#include "records/DocumentStream.h"
#include "records/Fault.h"
#include "records/Favorite.h"
#include "records/Folder.h"
#include "records/Group.h"
#include "records/KeyValues.h"
#include "records/RemoteEvent.h"
#include "records/Tag.h"
#include "records/WebShare.h"

namespace NIMB {

// The readers that turn the service's replies and pushed messages into records, one static
// function per kind of answer, grouped below by family (one source file per family,
// XmlParser<Family>.cpp). Every reader follows the shared reading rules of XmlReading and,
// unless its comment says otherwise, lets the parser's exceptions reach its caller.
//
// Stateless; safe for concurrent use.
class XmlParser {
public:
    // --- Faults (XmlParserFaults.cpp) ----------------------------------------------------
    // Reads the first "SOAP-ENV:Fault" of a reply. The detail node is the first element
    // child of "detail", so compact and indented replies read alike; a "detail" without an
    // element child leaves the detail fields empty. A reply is a fault only when the result's
    // `code` is not 0.
    //
    // Text form: never throws for a body that is not XML (an HTML error page, "SUCCESS", an
    // empty body); whatever was read before a parse failure is returned with `code` 0.
    static Fault parseForError(const std::string& reply);
    // Document form, for callers that go on to read the same document. Throws
    // Poco::NullPointerException for a null document.
    static Fault parseForError(Poco::AutoPtr<Poco::XML::Document> document);

    // --- Folder trees (XmlParserFolders.cpp) --------------------------------------------
    // A folder listing: the "fs:folder" elements inside the first (outermost) one, flattened
    // in pre-order, nesting kept only as parent ids. The outer element itself is read only
    // when it has no child node at all; one holding only white space yields an empty list.
    // Folders without a name are left out, their sub-folders are not. Throws
    // Poco::NullPointerException when the reply holds no "fs:folder" element.
    static std::vector<Folder> parseFolderXml(std::string reply, std::uint64_t parentId,
                                              std::uint64_t ownerId);
    // The walk behind it: `node` and its following siblings, sub-folders below each. Walks
    // without recursion, so any depth of document is safe.
    static std::vector<Folder> nodeToFolders(const Poco::XML::Node* node, std::uint64_t parentId,
                                             std::uint64_t ownerId);
    // Event form: every "fs:folder" is kept, a nameless one under `defaultName`, and each
    // carries `rootFolderId`. Note the order of the ids differs from the form above.
    static std::vector<Folder> nodeToFolders(const Poco::XML::Node* node, std::uint64_t ownerId,
                                             std::uint64_t parentId, std::uint64_t rootFolderId,
                                             const std::string& defaultName);
    // Event form over the first "fs:folder" element itself (not its children).
    static std::vector<Folder> parseFolderXml(std::string reply, std::uint64_t ownerId,
                                              std::uint64_t parentId, std::uint64_t rootFolderId,
                                              const std::string& defaultName);
    // Id in the first "newFolderId" element; 0 when there is none.
    static std::uint64_t newFolderId(const std::string& reply);

    // --- Tag feeds (XmlParserTags.cpp) ---------------------------------------------------
    // One tag per "atom:entry" at any depth, in document order.
    static std::vector<Tag> xmlToTags(const std::string& reply);
    // Title, dates, "dc:md5" and "atom:id" by qualified name; every other child in the
    // directory namespace (whatever its prefix) becomes an indexed key value, the first of a
    // repeated key winning. No-index keys are not read. `lowerName` stays empty.
    static Tag nodeToTag(const Poco::XML::Node* entry);

    // --- Atom entries, streams, totals and sessions (XmlParserAtom.cpp) -------------------
    // Numbers here (ids, link length, totals) read like an unsigned stream extraction: a sign
    // is allowed and "-1" wraps, more than 64 bits gives the largest value, no digit gives 0.
    //
    // Reads one entry into `folder` (and returns true) when its "dc:childFolder" is not 0,
    // otherwise into `document`. Whatever the entry turns out to be, its directory (indexed)
    // and no-index keys go to `document`, a later key overwriting an earlier one. A category
    // "term" is appended to the title read so far and makes the document's `objectType` 2.
    // An entry without child nodes sets nothing and returns false.
    static bool nodeToFolderDocument(const Poco::XML::Node* entry, Folder& folder,
                                     Document& document, std::uint64_t ownerId);
    // The entry as a document, whatever it is: a folder entry gives an empty document with
    // only the key values and `objectType` 1.
    static Document nodeToDocument(const Poco::XML::Node* entry);
    // Every "atom:entry" at any depth, read as UTF-8. This reader, the one below,
    // xmlToFolderDocuments and fetchOpenSearchTotals read in one pass over the parse events
    // (AtomListingReader), no tree built, with what a tree walk of the reply gives.
    static std::vector<Document> xmlToDocuments(const std::string& reply);
    // xmlToDocuments and then fetchOpenSearchTotals of the same reply, for a listing page,
    // with the reply read once: the same documents, totals and exceptions as the two calls.
    static std::vector<Document> xmlToDocuments(const std::string& reply,
                                                std::uint64_t& totalResults,
                                                std::uint64_t& startIndex,
                                                std::uint64_t& itemsPerPage);
    // Every "atom:entry" split into folders and documents, each list in feed order.
    static std::pair<std::vector<Folder>, std::vector<Document>> xmlToFolderDocuments(
        const std::string& reply, std::uint64_t ownerId);
    static DocumentStream nodeToDocumentStream(const Poco::XML::Node* entry);
    static std::vector<DocumentStream> xmlToStreams(const std::string& reply);
    // The OpenSearch "totalResults", "startIndex" and "itemsPerPage" children of the first
    // "atom:feed", matched by namespace URI whatever their prefix. True once all three were
    // read; otherwise false, with whatever was read stored. An empty element leaves the
    // caller's value as it was.
    static bool fetchOpenSearchTotals(const std::string& reply, std::uint64_t& totalResults,
                                      std::uint64_t& startIndex, std::uint64_t& itemsPerPage);
    // Attributes of the first "document-session" element. Leaves the outputs as they are when
    // there is none. Throws Poco::SyntaxException for an id that is not a number (or exceeds
    // 64 bits), like any other unreadable reply.
    static void parseSessionResult(const std::string& reply, std::uint64_t& folderId,
                                   std::uint64_t& documentId, std::string& sessionId);
    // Paging arithmetic over the first "os:" elements; unused by the library. An items per
    // page of 0 (or less, or unreadable) counts as 1, and results saturate at the 32-bit range.
    static std::uint64_t getTotalSize(const std::string& reply);
    static std::int32_t getCurrentPage(const std::string& reply);
    static std::int32_t getTotalPages(const std::string& reply);

    // --- Metadata writer and key check (XmlParserMetadata.cpp) ---------------------------
    // The metadata as the service stores it: "<dc:key>value</dc:key>" for indexed keys,
    // "<ni:key>value</ni:key>" for the others, in key order, nothing between them and no
    // namespace declaration (the enclosing request body declares both prefixes).
    static std::string saveMetaData(KeyValueMap metadata);
    static std::string MetaDataMapToXml(KeyValueMap metadata);
    // Escapes the five XML special characters; with `isKey`, also turns blanks, ".", "-" and
    // ":" into "_". An entity already in the text is escaped again.
    static std::string xmlEncode(std::string text, bool isKey);
    // True when "dc:" + key is an element name the XML parser accepts. Keys holding a tab,
    // blank, CR, LF, "/", "<" or ">" are refused without parsing: CR and LF would otherwise
    // pass as white space inside the tag and the key would be stored under another name.
    static bool isValidTag(const std::string& key);
    // Every key of the map, with one parse for all of them; true for an empty map.
    static bool isValidTag(const KeyValueMap& metadata);

    // --- Groups (XmlParserGroups.cpp) ----------------------------------------------------
    // Answers to group requests. Child walks look at elements only, so an indented answer
    // reads like a compact one. Times apply the offset written in the text.
    //
    // Inner text of the first "nmb:requestGroupMembershipResponse" of an answer that has a
    // "SOAP-ENV:Body", with every line feed removed (carriage returns stay); empty otherwise.
    static std::string parseGroupMessage(const std::string& answer);
    // The text (attribute value or inner text) of the node that `path` selects from `node`,
    // in the simple path syntax of Poco::XML::Node::getNodeByPath; "." selects `node` itself.
    // `defaultValue` when nothing is selected. Defined for std::string only.
    template <typename T>
    static T getValueByXPath(const Poco::XML::Node* node, const std::string& path,
                             const T& defaultValue);
    // The time at `path` in seconds since 1970-01-01 UTC; 0 when nothing is selected. Throws
    // Poco::SyntaxException for an unreadable time.
    static std::int64_t getTimestampByXPath(const Poco::XML::Node* node, const std::string& path);
    // The "request" children of the first "requests" element, one request each, attributes or
    // not; anything below a "request" is not read.
    static std::vector<Request> parseRequest(const std::string& answer);
    // One member per "user" element at any depth whose "id" is not 0, visibility "public". The
    // ban fields are kept only when "bannedBy" is not 0, but an unreadable "bannedDate" fails
    // the whole answer even then.
    static std::vector<Member> parseGroupMembers(const std::string& answer);
    // The first "group" element alone (none when there is none), parent id 0.
    static std::vector<Group> newGroupId(const std::string& answer);
    // One group per "atom:entry" with a non-zero "dc:group"; an unreadable or empty
    // "atom:published" or "atom:updated" fails the whole answer.
    static std::vector<Group> parseSearchGroups(const std::string& answer);
    // The "group" elements among `node` and its following siblings, each followed by the
    // groups nested in it (pre-order), nested ones with the enclosing group's id as parent.
    // Other nodes are skipped with everything below them. Throws Poco::XML::XMLException
    // for nesting deeper than XmlReading::kMaxDepth.
    static std::vector<Group> nodeToGroups(const Poco::XML::Node* node, std::uint64_t parentId);
    // The groups nested in the first "group" element (a role listing) or, when it holds no
    // element, that element and its following sibling groups; none without a "group".
    static std::vector<Group> parseGroupXml(const std::string& answer);

    // --- Shares and access lists (XmlParserShares.cpp) -----------------------------------
    // Access bits of one access-list entry: the four texts ("read", "write", "delete",
    // "changeACL" in that order) read with strtol, then a + 2b + 4c + 8d, low 32 bits. Nothing
    // is validated: "true" counts 0, "3" sets two bits.
    static std::int32_t convertACL(const std::string& read, const std::string& write,
                                   const std::string& remove, const std::string& changeACL);
    // Value of the first attribute of the first "acl" element; empty when there is none.
    static std::string parseACLTag(const std::string& answer);
    // Leading digits of the first "nmb:createShareResponse" of a reply with a "SOAP-ENV:Body";
    // 0 when either is missing or the text starts with no digit.
    static std::uint64_t parseShareId(const std::string& answer);
    // First white-space-separated word of the first "nmb:deleteShareResponse" of a reply with
    // a "SOAP-ENV:Body"; empty when either is missing.
    static std::string parseMessage(const std::string& answer);
    // The "fs:folder" elements among `node` and its following siblings (children are not
    // visited), each a folder under `parentId` owned by `ownerId`.
    static std::vector<Folder> nodeToShareFolder(const Poco::XML::Node* node,
                                                 std::uint64_t parentId, std::uint64_t ownerId);
    // The folders and documents of every "share" of a share listing, each item once (in the
    // order its id was first met) with, under each share id, whom it is shared with. `me` is
    // the requesting user: listed only on items that others shared, never as a share's user.
    // Folders named like "__deleted__<digits>__..." are left out.
    static std::vector<Folder> parseListShareFoldersXml(const std::string& answer,
                                                        std::uint64_t me);
    static std::vector<Document> parseListShareDocumentsXml(const std::string& answer,
                                                            std::uint64_t me);
    // Both of the above from one parse of the reply: its documents, then its folders.
    static std::pair<std::vector<Document>, std::vector<Folder>> parseListSharesXml(
        const std::string& answer, std::uint64_t me);

    // --- Web shares and favourites (XmlParserWebShares.cpp) ------------------------------
    // One "webshare" element with its "folder" and "document" children, which get `ownerId`
    // as owner. Absent "created" and "updated" read as the time of reading.
    static WebShare nodeToWebshare(const Poco::XML::Element* element, std::uint64_t ownerId);
    // The first "webshare" of the answer; throws std::runtime_error
    // "[WebShareParser] Missing webshare" when there is none.
    static WebShare xmlToWebshare(const std::string& answer, std::uint64_t ownerId);
    // Every "webshare" of the answer at any depth; none gives an empty list.
    static std::vector<WebShare> xmlToWebshares(const std::string& answer, std::uint64_t ownerId);
    // One "favorite" element; its last "webshare" child becomes the embedded web share, owned
    // by the sharing user. Without one the embedded share has ids, codes and times 0.
    static Favorite nodeToFavorite(const Poco::XML::Element* element);
    static std::vector<Favorite> xmlToFavorites(const std::string& answer);
    // Throws std::runtime_error "[WebShareParser] Missing favorite" when there is none.
    static Favorite xmlToFavorite(const std::string& answer);

    // --- Pushed events (XmlParserEvents.cpp) ---------------------------------------------
    // These readers report what they cannot read on standard error instead of throwing, so a
    // push listener keeps going. An event whose action is none of the six known ones is
    // returned without an item: callers must check `item` before using it.
    //
    // Every "updateFolderTree" of the message. The changed folder is the second "fs:folder"
    // of the element's tree in pre-order; an element without it gives no event. An element
    // without any child node is reported ("[EventParser] Parse error") and skipped; one that
    // holds only white space is skipped silently. The text is not changed.
    static std::vector<RemoteEvent> xmlToFolderEvents(std::string& message);
    // Every "updateFolderEntry" of the message, each holding one "atom:entry". Wraps the
    // caller's text in "<event>" ... "</event>" in place before reading it.
    static std::vector<RemoteEvent> xmlToDocumentEvents(std::string& message);
    // One "updateFolderTree" or "updateFolderEntry" element. Throws std::runtime_error
    // "[EventParser] Bad node" for a node that is not an element, std::out_of_range for a
    // folder change whose tree holds fewer than two folders.
    static RemoteEvent nodeToEvent(const Poco::XML::Node* node);
};

template <>
std::string XmlParser::getValueByXPath<std::string>(const Poco::XML::Node* node,
                                                    const std::string& path,
                                                    const std::string& defaultValue);

// Web-share access word to code: "read" 1, "update" 2, "create" 3; any other word leaves
// `code` as it was (so each record keeps its own default).
void parse_access(const std::string& word, std::uint32_t& code);

}  // namespace NIMB
