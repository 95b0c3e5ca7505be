#include <utility>

#include <Poco/Exception.h>

#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

using Poco::XML::Node;

const std::string kFolderElement = "fs:folder";

// What separates the listing walk from the event walk.
struct FolderWalk {
    std::uint64_t ownerId = 0;
    bool keepNameless = false;  // event form: every element is listed
    std::string defaultName;    // event form: the name of an element without "name"
    std::uint64_t rootFolderId = 0;
};

Folder readFolder(const Node* element, std::uint64_t parentId, const FolderWalk& walk) {
    std::string name = walk.defaultName;
    std::string system;
    std::uint64_t id = parentId;
    // "created", "updated" and "deleted" are sent too but deliberately not read.
    XmlReading::forEachAttribute(element, [&](const std::string& attribute,
                                              const std::string& value) {
        if (attribute == "id") {
            id = XmlReading::toUInt64(value);
        } else if (attribute == "name") {
            name = value;
        } else if (attribute == "system") {
            system = value;
        }
    });
    Folder folder(name);  // also the lower-case name and folderName
    folder.id = id;
    folder.parentId = parentId;
    folder.ownerId = walk.ownerId;
    folder.rootFolderId = walk.rootFolderId;
    folder.system = std::move(system);
    return folder;
}

// Pre-order over `first` and its following siblings with an explicit stack: one frame per
// open level instead of one call, and every folder appended once to one list rather than
// copied up through each level. A nameless folder is still descended into, so its
// sub-folders stay listed under its id.
std::vector<Folder> walkFolders(const Node* first, std::uint64_t parentId, const FolderWalk& walk) {
    struct Level {
        const Node* next;
        std::uint64_t parentId;
    };
    std::vector<Folder> folders;
    std::vector<Level> levels{{first, parentId}};
    while (!levels.empty()) {
        const Node* node = levels.back().next;
        if (node == nullptr) {
            levels.pop_back();
            continue;
        }
        const std::uint64_t levelParent = levels.back().parentId;
        levels.back().next = node->nextSibling();
        if (!XmlReading::hasName(node, kFolderElement)) {
            continue;
        }
        Folder folder = readFolder(node, levelParent, walk);
        const std::uint64_t id = folder.id;
        if (walk.keepNameless || !folder.name.empty()) {
            folders.push_back(std::move(folder));
        }
        if (const Node* child = node->firstChild()) {
            levels.push_back({child, id});
        }
    }
    return folders;
}

const Node* outerFolder(const Poco::XML::Document* document) {
    const Node* outer = XmlReading::firstElementByName(document, kFolderElement);
    if (outer == nullptr) {
        // Not a folder listing at all; callers report a reader failure rather than an empty
        // folder.
        throw Poco::NullPointerException("reply holds no " + kFolderElement + " element");
    }
    return outer;
}

}  // namespace

std::vector<Folder> XmlParser::parseFolderXml(std::string reply, std::uint64_t parentId,
                                              std::uint64_t ownerId) {
    XmlReading::DocumentPtr document = XmlReading::parse(reply);
    const Node* outer = outerFolder(document.get());
    // The outer element is the listed folder: its children are what was asked for. Only an
    // element with no child node at all is read as a folder itself.
    const Node* start = outer->firstChild() != nullptr ? outer->firstChild() : outer;
    return nodeToFolders(start, parentId, ownerId);
}

std::vector<Folder> XmlParser::nodeToFolders(const Poco::XML::Node* node, std::uint64_t parentId,
                                             std::uint64_t ownerId) {
    FolderWalk walk;
    walk.ownerId = ownerId;
    return walkFolders(node, parentId, walk);
}

std::vector<Folder> XmlParser::nodeToFolders(const Poco::XML::Node* node, std::uint64_t ownerId,
                                             std::uint64_t parentId, std::uint64_t rootFolderId,
                                             const std::string& defaultName) {
    FolderWalk walk;
    walk.ownerId = ownerId;
    walk.keepNameless = true;
    walk.defaultName = defaultName;
    walk.rootFolderId = rootFolderId;
    return walkFolders(node, parentId, walk);
}

std::vector<Folder> XmlParser::parseFolderXml(std::string reply, std::uint64_t ownerId,
                                              std::uint64_t parentId, std::uint64_t rootFolderId,
                                              const std::string& defaultName) {
    XmlReading::DocumentPtr document = XmlReading::parse(reply);
    return nodeToFolders(outerFolder(document.get()), ownerId, parentId, rootFolderId,
                         defaultName);
}

std::uint64_t XmlParser::newFolderId(const std::string& reply) {
    XmlReading::DocumentPtr document = XmlReading::parse(reply);
    const Node* element = XmlReading::firstElementByName(document.get(), "newFolderId");
    return element == nullptr ? 0 : XmlReading::toUInt64(XmlReading::innerText(element));
}

}  // namespace NIMB
