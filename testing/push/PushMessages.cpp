/*
 * Builds the XML text of document and folder changes, and wraps a list of such texts into one run
 * of script calls. Text values are XML-escaped as they are inserted, except a ready-made entry,
 * which goes in as it is. Framing is a separate, later step with its own escaping for quoted
 * script strings, so messages must reach it without that escaping.
 */
#include "push/PushMessages.h"

#include "LocalService.h"
#include "ServiceContract.h"

namespace vt::testing {

namespace {

// Starts with a space because callers append the result straight to the element name.
std::string attributes(const std::string& action, bool moving, const std::string& client) {
    std::string text = " action=\"" + xmlEscaped(action) + "\"";
    if (moving) text += " moving=\"true\"";
    if (!client.empty()) text += " client=\"" + xmlEscaped(client) + "\"";
    return text;
}

std::string escaped(const std::string& message) {
    std::string text;
    text.reserve(message.size() + message.size() / 8);
    for (char c : message) {
        if (c == '\'') {
            text += "\\'";
        } else if (c == '\n') {
            // A raw line break cannot stand inside a quoted script string, so a backslash and an n
            // are written; with '\r' dropped, a "\r\n" pair gives one break.
            text += "\\n";
        } else if (c != '\r') {
            text += c;
        }
    }
    return text;
}

}  // namespace

std::string PushMessages::documentChange(const std::string& action, bool moving, const std::string& client,
                                         std::uint64_t documentId, std::uint64_t folderId,
                                         const std::string& title) {
    return documentChange(action, moving, client,
                          "<atom:entry><atom:title>" + xmlEscaped(title) + "</atom:title><dc:folder>" +
                              std::to_string(folderId) + "</dc:folder><dc:document>" +
                              std::to_string(documentId) + "</dc:document></atom:entry>");
}

std::string PushMessages::documentChange(const std::string& action, bool moving, const std::string& client,
                                         const std::string& entry) {
    return "<updateFolderEntry" + attributes(action, moving, client) +
           " xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"" +
           ServiceContract::kDirectoryNamespace + "\" xmlns:ni=\"" + ServiceContract::kNoIndexNamespace +
           "\">" + entry + "</updateFolderEntry>";
}

std::string PushMessages::folderChange(const std::string& action, bool moving, const std::string& client,
                                       std::uint64_t folderId, std::uint64_t parentId,
                                       const std::string& name) {
    const std::string parent = std::to_string(parentId);
    // With folderId 12 and parentId 5, both attributes and the outer folder carry 5; only the
    // inner folder carries 12.
    return "<updateFolderTree" + attributes(action, moving, client) + " folderId=\"" + parent +
           "\" rootFolderId=\"" + parent + "\" xmlns:fs=\"" + ServiceContract::kFolderSystemNamespace +
           "\"><fs:folder id=\"" + parent + "\" name=\"Parent\"><fs:folder id=\"" +
           std::to_string(folderId) + "\" name=\"" + xmlEscaped(name) +
           "\"/></fs:folder></updateFolderTree>";
}

std::string PushMessages::frame(const std::vector<std::string>& messages) {
    std::string text = kOpening;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // The separator ends one call and begins the next, so it goes only between messages; an
        // empty list gives a single call with an empty string.
        if (i > 0) text += kSeparator;
        text += escaped(messages[i]);
    }
    return text + kClosing;
}

}  // namespace vt::testing
