#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::testing {

// The messages a push port carries and the script-call stream they travel in.
// Stateless; safe for concurrent use.
class PushMessages {
public:
    static constexpr const char* kOpening = "COM_XMLFS.handleServerMessage('";  // 31 characters
    static constexpr const char* kSeparator =
        "', 200, 'application/xml; charset=UTF-8');COM_XMLFS.handleServerMessage('";  // 73
    static constexpr const char* kClosing = "', 200, '');";  // 12 characters

    // A document change: an "updateFolderEntry" holding one Atom entry. `client` is left out
    // when empty; `moving` is written as "true".
    static std::string documentChange(const std::string& action, bool moving, const std::string& client,
                                      std::uint64_t documentId, std::uint64_t folderId,
                                      const std::string& title);
    // The same around a whole "atom:entry" element, whose prefixes "atom", "dc" and "ni" the
    // message declares.
    static std::string documentChange(const std::string& action, bool moving, const std::string& client,
                                      const std::string& entry);
    // A folder change: an "updateFolderTree" whose tree holds the parent and, below it, the
    // folder that changed.
    static std::string folderChange(const std::string& action, bool moving, const std::string& client,
                                     std::uint64_t folderId, std::uint64_t parentId,
                                     const std::string& name);

    // `messages` as one answer of a port: each escaped (a backslash before every apostrophe,
    // "\n" for every line break), joined by the separator, between opening and closing.
    static std::string frame(const std::vector<std::string>& messages);
};

}  // namespace vt::testing
