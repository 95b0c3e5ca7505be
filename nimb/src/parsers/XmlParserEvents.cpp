#include "parsers/XmlParser.h"

#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include <Poco/SAX/SAXException.h>

#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

using Poco::XML::Element;
using Poco::XML::Node;

// Each report goes out in one insertion so that lines of listeners on other threads cannot
// split it.
void report(const std::string& lines) { std::cerr << lines; }

bool isFolderAction(const std::string& action) {
    return action == "addFolder" || action == "replaceFolder" || action == "removeFolder";
}

bool isDocumentAction(const std::string& action) {
    return action == "addEntry" || action == "replaceEntry" || action == "removeEntry";
}

// "2" is what the service sends for the second half of a move.
bool toMoving(const std::string& text) { return text == "true" || text == "1" || text == "2"; }

void readClient(const std::string& value, RemoteEvent& event) {
    // A one-character client id is a placeholder, not a client; keep what was read before.
    if (value.size() > 1) {
        event.client = value;
    }
}

void readFolderChange(const Node* node, RemoteEvent& event) {
    event.itemType = ItemType::Folder;
    std::uint64_t folderId = 0;
    std::uint64_t rootFolderId = 0;
    XmlReading::forEachAttribute(node, [&](const std::string& name, const std::string& value) {
        if (name == "folderId") {
            folderId = XmlReading::toUInt64(value);
        } else if (name == "rootFolderId") {
            rootFolderId = XmlReading::toUInt64(value);
        }
    });
    // The tree is written from the folder holding the change downwards: the second folder
    // in pre-order is the one that changed.
    const std::vector<Folder> folders =
        XmlParser::nodeToFolders(node->firstChild(), 0, folderId, rootFolderId, "home");
    if (folders.size() < 2) {
        throw std::out_of_range("folder event without a changed folder");
    }
    event.item = std::make_shared<Folder>(folders[1]);
}

void readDocumentChange(const Node* node, RemoteEvent& event) {
    const Element* entry = nullptr;
    XmlReading::forEachChildElement(node, [&entry](const Element* child) {
        if (entry == nullptr && XmlReading::hasName(child, "atom:entry")) {
            entry = child;
        }
    });
    if (entry == nullptr) {
        throw std::runtime_error("document event without an entry");
    }
    event.item = std::make_shared<Document>(XmlParser::nodeToDocument(entry));
}

}  // namespace

RemoteEvent XmlParser::nodeToEvent(const Poco::XML::Node* node) {
    RemoteEvent event;
    if (!XmlReading::isElement(node)) {
        throw std::runtime_error("[EventParser] Bad node");
    }
    XmlReading::forEachAttribute(node, [&event](const std::string& name,
                                                 const std::string& value) {
        if (name == "action") {
            event.action = value;
        } else if (name == "moving") {
            event.moving = toMoving(value);
        } else if (name == "client") {
            readClient(value, event);
        }
    });
    if (isFolderAction(event.action)) {
        readFolderChange(node, event);
    } else if (isDocumentAction(event.action)) {
        readDocumentChange(node, event);
    } else {
        // Returned without an item; the dispatcher drops it.
        report(event.action + "\n" + "[EventImplParser] No idea what the event is, sorry\n");
    }
    return event;
}

std::vector<RemoteEvent> XmlParser::xmlToFolderEvents(std::string& message) {
    std::vector<RemoteEvent> events;
    std::vector<Element*> changes;
    XmlReading::DocumentPtr document;
    try {
        document = XmlReading::parse(message);
        changes = XmlReading::elementsByName(document.get(), "updateFolderTree");
    } catch (const std::exception& error) {
        report(std::string(error.what()) + "\n");
        return events;
    }
    for (const Element* change : changes) {
        // One element without content spoils only itself, not the other changes pushed with it.
        // Child nodes count, not elements: one holding only white space has a tree without a
        // changed folder, which is passed over silently below.
        if (change->firstChild() == nullptr) {
            report("[EventParser] Parse error\n");
            continue;
        }
        try {
            events.push_back(nodeToEvent(change));
        } catch (const std::exception&) {
            // A tree without a changed folder is no change to report.
        }
    }
    return events;
}

std::vector<RemoteEvent> XmlParser::xmlToDocumentEvents(std::string& message) {
    // The caller's text is wrapped in place: the listener relies on seeing the wrapped form.
    message = "<event>" + message + "</event>";
    std::vector<RemoteEvent> events;
    XmlReading::DocumentPtr document;
    try {
        document = XmlReading::parse(message);
    } catch (const Poco::XML::SAXParseException& error) {
        report(std::string(error.what()) + "\n" + "[EventParser] updateFolderEntry, parse error\n" +
               "[eventParser] error message: " + error.message() + "\n" + "List  == NULL\n");
        return events;
    }
    for (const Element* change : XmlReading::elementsByName(document.get(), "updateFolderEntry")) {
        try {
            events.push_back(nodeToEvent(change));
        } catch (const std::exception&) {
            report("[EventParser] updateFolderEntry, bad node\n");
        }
    }
    return events;
}

}  // namespace NIMB
