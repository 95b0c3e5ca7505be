#include "events/PushAnswer.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "events/RemoteEventManager.h"
#include "parsers/XmlParser.h"

namespace NIMB {

namespace {

// `text` with every occurrence of `pattern` taken out until none is left, searching from the
// start again after each removal. Built in one pass: a character is kept, and the kept text
// loses its end whenever that end spells the pattern, which removes the same occurrences in
// the same order as the repeated search.
std::string withoutEvery(const std::string& text, const std::string& pattern) {
    std::string kept;
    kept.reserve(text.size());
    const std::size_t length = pattern.size();
    const char last = pattern.back();
    for (char c : text) {
        kept += c;
        if (c == last && kept.size() >= length &&
            kept.compare(kept.size() - length, length, pattern) == 0) {
            kept.resize(kept.size() - length);
        }
    }
    return kept;
}

}  // namespace

std::string PushAnswer::unwrap(const std::string& body) {
    std::string text = body.size() > kOpeningLength ? body.substr(kOpeningLength) : std::string();
    if (text.size() < kClosingLength) {
        throw std::length_error("push answer too short: " + std::to_string(body.size()) + " bytes");
    }
    text.resize(text.size() - kClosingLength);
    text = withoutEvery(text, kSeparator);
    text = withoutEvery(text, "\\n");
    std::string unescaped;
    unescaped.reserve(text.size() + 21);
    unescaped += "<response>";
    for (char c : text) {
        if (c != '\\') unescaped += c;
    }
    unescaped += "</response>";
    return unescaped;
}

bool PushAnswer::isFramed(const std::string& body) {
    // The separator closes one call and opens the next: its end is the opening.
    const std::string separator = kSeparator;
    return body.compare(0, kOpeningLength, separator, separator.size() - kOpeningLength, kOpeningLength) == 0;
}

void PushAnswer::deliver(const std::string& body, std::uint64_t userId, RemoteEventManager& manager,
                         std::uint64_t listenerId) {
    std::string text = unwrap(body);
    if (!isFramed(body)) throw std::invalid_argument("not a push answer");
    // Folder events first: the document reader wraps the text in place.
    const std::vector<RemoteEvent> folderEvents = XmlParser::xmlToFolderEvents(text);
    const std::vector<RemoteEvent> documentEvents = XmlParser::xmlToDocumentEvents(text);
    for (const RemoteEvent& event : folderEvents) {
        auto folder = std::dynamic_pointer_cast<Folder>(event.item);
        if (!folder) continue;
        folder->ownerId = userId;
        if (listenerId != 0) {
            manager.sendPortEvent(listenerId, userId, event);
        } else {
            manager.sendFolderEvent(folder, userId, event);
        }
    }
    for (const RemoteEvent& event : documentEvents) {
        auto document = std::dynamic_pointer_cast<Document>(event.item);
        if (!document) continue;
        document->ownerId = userId;
        if (listenerId != 0) {
            manager.sendPortEvent(listenerId, userId, event);
        } else {
            manager.sendDocumentEvent(document, userId, event);
        }
    }
}

}  // namespace NIMB
