#include "parsers/XmlParser.h"

#include <cctype>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <Poco/RegularExpression.h>

#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

using Poco::XML::Element;
using Poco::XML::Node;

std::string attributeOf(const Element* element, const std::string& name) {
    return element->getAttribute(name);
}

// Inner text of the first `responseName` of a SOAP reply, or nothing when the reply has no
// body or no such response.
bool soapResponseText(const std::string& answer, const std::string& responseName,
                      std::string& text) {
    const XmlReading::DocumentPtr document = XmlReading::parse(answer);
    if (XmlReading::firstElementByName(document.get(), "SOAP-ENV:Body") == nullptr) {
        return false;
    }
    const Element* response = XmlReading::firstElementByName(document.get(), responseName);
    if (response == nullptr) {
        return false;
    }
    text = XmlReading::innerText(response);
    return true;
}

struct ShareHeader {
    std::uint64_t id = 0;
    std::uint64_t owner = 0;
    std::string description;
};

// Merges the items of all shares of one listing by id. Each share first offers its items;
// the ones it was the first to list are its "new" items, and only those receive the share's
// groups and users, so an item listed by several shares is given to the users of the first;
// only an item the user's own shares list more than once carries each of them, with its own
// groups and users.
//
// A new item receives the entries that come after it in the share, each id once (its first
// entry after the item wins). Items offered between the same two entries therefore receive
// the same list: they form one batch and hold that one list between them (copies of a
// ShareList share their entries), so a share given to thousands of users costs its users
// once per batch, not once per item. A share as the service writes it, its items and then
// its groups and users, is one batch.
//
// Every list is sized once from counts taken before the walk: regrowing the result, whose
// items are large, costs more than reading them.
template <typename Item>
class ShareMerge {
public:
    // `items`: at most how many items all shares offer.
    ShareMerge(std::uint64_t me, std::size_t items) : me_(me) {
        items_.reserve(items);
        index_.reserve(items);
    }

    // `entries`: how many groups and users the share lists.
    void beginShare(const ShareHeader& share, std::size_t entries) {
        endShare();
        share_ = share;
        entriesLeft_ = entries;
        recorded_.reserve(entries);
    }

    // `item` is taken only when its id is new to the listing.
    void offer(Item item) {
        const auto known = index_.find(item.id);
        if (known != index_.end()) {
            // Only items others shared with the requesting user record that user under the
            // share id; a new item finds the user at the head of its batch's list.
            if (share_.owner != me_) {
                items_[known->second].addShareId(share_.id, me_, true);
            } else if (ownItems_.count(known->second) != 0) {
                // Another of the user's own shares names an item one of them listed: the
                // item carries this share too, with its own groups and users, so that every
                // share the service holds of it shows on it.
                repeated_.push_back(known->second);
            }
            return;
        }
        // An entry since the last batch began closes it: this item comes after that entry.
        if (batches_.empty() || batches_.back().entries.size() > batches_.back().headSize) {
            Batch batch;
            batch.begin = items_.size();
            // The batch will receive every entry still to come (its final size, repeats aside).
            batch.entries.reserve(1 + entriesLeft_);
            if (share_.owner != me_) {
                batch.entries.push_back(ShareData{me_, true});
                batch.headSize = 1;
            }
            batches_.push_back(std::move(batch));
        }
        if (share_.owner == me_) {
            ownItems_.insert(items_.size());
        }
        index_.emplace(item.id, items_.size());
        items_.push_back(std::move(item));
        batches_.back().end = items_.size();
    }

    // A group or user of the current share; the requesting user is never listed as one, and
    // an entry without an id names nobody (it would read as user or group 0).
    //
    // Batches only ever grow at the end, and an entry goes to every batch there is, so the
    // batches that already record `id` are a prefix of them: only the ones after it are given
    // the entry, without searching any list.
    void shareWith(std::uint64_t id, bool isUser) {
        if (entriesLeft_ > 0) {
            --entriesLeft_;
        }
        if (id == me_ || id == 0) {
            return;
        }
        for (const std::size_t position : repeated_) {
            items_[position].addShareId(share_.id, id, isUser);
        }
        std::size_t& recorded = recorded_[id];
        for (; recorded < batches_.size(); ++recorded) {
            batches_[recorded].entries.push_back(ShareData{id, isUser});
        }
    }

    const ShareHeader& share() const { return share_; }

    std::vector<Item> take() {
        endShare();
        return std::move(items_);
    }

private:
    // Items offered between the same two entries of a share, and the list they all receive.
    // New items are appended one after the other, so a batch's items are one run of items_.
    struct Batch {
        std::size_t begin = 0;  // positions in items_, end excluded
        std::size_t end = 0;
        std::vector<ShareData> entries;
        // Entries every batch starts with (the requesting user, for others' shares).
        std::size_t headSize = 0;
    };

    // Gives the current share's batches their lists.
    void endShare() {
        for (Batch& batch : batches_) {
            if (batch.entries.empty()) {
                continue;  // an item nothing was shared with records no share
            }
            const ShareList list(std::move(batch.entries));
            for (std::size_t position = batch.begin; position < batch.end; ++position) {
                items_[position].shares[share_.id] = list;
            }
        }
        batches_.clear();
        recorded_.clear();
        repeated_.clear();
    }

    const std::uint64_t me_;
    ShareHeader share_;
    std::vector<Item> items_;
    // Positions, not addresses: the result grows while the index is in use.
    std::unordered_map<std::uint64_t, std::size_t> index_;
    std::vector<Batch> batches_;
    // Items of the current share, one of the user's own, that an earlier one listed.
    std::vector<std::size_t> repeated_;
    // The items first listed by one of the user's own shares.
    std::unordered_set<std::size_t> ownItems_;
    // Per group or user id of the current share: how many of its batches record it.
    std::unordered_map<std::uint64_t, std::size_t> recorded_;
    // The current share's groups and users not yet offered.
    std::size_t entriesLeft_ = 0;
};

std::size_t childElementCount(const Element* element) {
    std::size_t count = 0;
    XmlReading::forEachChildElement(element, [&count](const Element*) { ++count; });
    return count;
}

// A share's items and its groups and users, counted before they are read.
struct ShareCounts {
    std::size_t items = 0;
    std::size_t entries = 0;
};

// The walk both listings share, over the parsed reply. `itemsName` is the child of "share"
// that holds the items; readItems(itemsElement, merge) offers them to the merge, and
// countItems(itemsElement) says at most how many it will offer.
template <typename Item, typename ReadItems, typename CountItems>
std::vector<Item> readShareListing(const Poco::XML::Document* document, std::uint64_t me,
                                   const std::string& itemsName, ReadItems readItems,
                                   CountItems countItems) {
    std::vector<const Element*> shares;
    std::vector<ShareCounts> counts;
    std::size_t items = 0;
    for (const Element* share : XmlReading::elementsByName(document, "share")) {
        // A share whose first element is empty has nothing to contribute. Elements are
        // counted, not nodes, so an indented listing reads like a compact one.
        const Element* first = XmlReading::firstChildElement(share);
        if (first == nullptr || XmlReading::firstChildElement(first) == nullptr) {
            continue;
        }
        ShareCounts count;
        XmlReading::forEachChildElement(share, [&](const Element* part) {
            const std::string& name = part->nodeName();
            if (name == itemsName) {
                count.items += countItems(part);
            } else if (name == "groups" || name == "users") {
                count.entries += childElementCount(part);
            }
        });
        shares.push_back(share);
        counts.push_back(count);
        items += count.items;
    }

    ShareMerge<Item> merge(me, items);
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const Element* share = shares[i];
        ShareHeader header;
        header.id = XmlReading::toUInt64(attributeOf(share, "id"));
        header.owner = XmlReading::toUInt64(attributeOf(share, "owner"));
        header.description = attributeOf(share, "description");
        merge.beginShare(header, counts[i].entries);

        // In document order: "groups" or "users" before the items find no new items yet.
        XmlReading::forEachChildElement(share, [&](const Element* part) {
            const std::string& name = part->nodeName();
            if (name == itemsName) {
                readItems(part, merge);
            } else if (name == "groups" || name == "users") {
                const bool isUser = name == "users";
                XmlReading::forEachChildElement(part, [&](const Element* entry) {
                    merge.shareWith(XmlReading::toUInt64(attributeOf(entry, "id")), isUser);
                });
            }
        });
    }
    return merge.take();
}

}  // namespace

std::int32_t XmlParser::convertACL(const std::string& read, const std::string& write,
                                   const std::string& remove, const std::string& changeACL) {
    // Unsigned arithmetic: strtol saturates, and eight times its limit must wrap, not overflow.
    const auto bits = [](const std::string& text) {
        return static_cast<std::uint64_t>(std::strtol(text.c_str(), nullptr, 10));
    };
    const std::uint64_t sum = bits(read) + 2 * bits(write) + 4 * bits(remove) + 8 * bits(changeACL);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum));
}

std::string XmlParser::parseACLTag(const std::string& answer) {
    const XmlReading::DocumentPtr document = XmlReading::parse(answer);
    const Element* acl = XmlReading::firstElementByName(document.get(), "acl");
    std::string tag;
    bool first = true;
    XmlReading::forEachAttribute(acl, [&](const std::string&, const std::string& value) {
        if (first) {
            tag = value;
            first = false;
        }
    });
    return tag;
}

std::uint64_t XmlParser::parseShareId(const std::string& answer) {
    std::string text;
    if (!soapResponseText(answer, "nmb:createShareResponse", text)) {
        return 0;
    }
    return XmlReading::toUnsignedDecimal(text);
}

std::string XmlParser::parseMessage(const std::string& answer) {
    std::string text;
    if (!soapResponseText(answer, "nmb:deleteShareResponse", text)) {
        return std::string();
    }
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0;
    while (begin < text.size() && isSpace(text[begin])) {
        ++begin;
    }
    std::size_t end = begin;
    while (end < text.size() && !isSpace(text[end])) {
        ++end;
    }
    return text.substr(begin, end - begin);
}

std::vector<Folder> XmlParser::nodeToShareFolder(const Poco::XML::Node* node,
                                                 std::uint64_t parentId, std::uint64_t ownerId) {
    std::vector<Folder> folders;
    for (; node != nullptr; node = node->nextSibling()) {
        if (!XmlReading::hasName(node, "fs:folder")) {
            continue;
        }
        std::uint64_t id = parentId;
        std::string name;
        std::string system;
        XmlReading::forEachAttribute(node, [&](const std::string& attribute,
                                               const std::string& value) {
            if (attribute == "id") {
                id = XmlReading::toUInt64(value);
            } else if (attribute == "name") {
                name = value;
            } else if (attribute == "system") {
                system = value;
            }
        });
        Folder folder(name);
        folder.id = id;
        folder.parentId = parentId;
        folder.ownerId = ownerId;
        folder.system = system;
        folders.push_back(std::move(folder));
    }
    return folders;
}

namespace {

std::vector<Folder> readShareFolders(const Poco::XML::Document* reply, std::uint64_t me) {
    // The service renames a folder it has deleted to "__deleted__<n>__<old name>" and keeps
    // it in share listings for a while; the search is not anchored.
    const Poco::RegularExpression deletedName("__deleted__\\d+__.*");
    return readShareListing<Folder>(
        reply, me, "folders", [&deletedName](const Element* folders, ShareMerge<Folder>& merge) {
            XmlReading::forEachChildElement(folders, [&](const Element* entry) {
                const std::string name = attributeOf(entry, "name");
                Poco::RegularExpression::Match match;
                if (deletedName.match(name, 0, match) > 0) {
                    return;
                }
                Folder folder(name);
                folder.id = XmlReading::toUInt64(attributeOf(entry, "child"));
                folder.parentId = XmlReading::toUInt64(attributeOf(entry, "parent"));
                folder.ownerId = merge.share().owner;
                folder.description = merge.share().description;
                merge.offer(std::move(folder));
            });
        },
        childElementCount);
}

std::vector<Document> readShareDocuments(const Poco::XML::Document* reply, std::uint64_t me) {
    return readShareListing<Document>(
        reply, me, "documents", [](const Element* documents, ShareMerge<Document>& merge) {
            XmlReading::forEachChildElement(documents, [&](const Element* feed) {
                if (!XmlReading::hasName(feed, "atom:feed")) {
                    return;
                }
                XmlReading::forEachChildElement(feed, [&](const Element* entry) {
                    if (!XmlReading::hasName(entry, "atom:entry")) {
                        return;
                    }
                    // The owner stays as the entry reader leaves it; only folders get the
                    // share's owner.
                    Document document = XmlParser::nodeToDocument(entry);
                    document.description = merge.share().description;
                    merge.offer(std::move(document));
                });
            });
        },
        [](const Element* documents) {
            std::size_t count = 0;
            XmlReading::forEachChildElement(documents, [&count](const Element* feed) {
                if (XmlReading::hasName(feed, "atom:feed")) {
                    count += childElementCount(feed);
                }
            });
            return count;
        });
}

}  // namespace

std::vector<Folder> XmlParser::parseListShareFoldersXml(const std::string& answer,
                                                        std::uint64_t me) {
    return readShareFolders(XmlReading::parse(answer).get(), me);
}

std::vector<Document> XmlParser::parseListShareDocumentsXml(const std::string& answer,
                                                            std::uint64_t me) {
    return readShareDocuments(XmlReading::parse(answer).get(), me);
}

std::pair<std::vector<Document>, std::vector<Folder>> XmlParser::parseListSharesXml(
    const std::string& answer, std::uint64_t me) {
    const XmlReading::DocumentPtr document = XmlReading::parse(answer);
    std::vector<Document> documents = readShareDocuments(document.get(), me);
    return {std::move(documents), readShareFolders(document.get(), me)};
}

}  // namespace NIMB
