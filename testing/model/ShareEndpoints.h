#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LocalService.h"
#include "model/StorageModel.h"

namespace vt::testing {

// Shares and access lists on top of a StorageModel: the SOAP actions "createShare",
// "deleteShare", "listMyShares", "listAvailableShares", "getFolderACL", "getDocumentACL",
// "setFolderACL" and "setDocumentACL", answered the way the client reads them.
//
//     auto storage = StorageModel::attach(service);
//     auto shares = ShareEndpoints::attach(service, storage);
//
// The requesting user is the one whose digest the request carries; an unauthenticated
// request gets 401 with the challenge.
//
// Access lists carry a tag that changes with every write. A write must send the tag it read
// (any tag is accepted while the item has no list yet), otherwise it fails with fault 409: two
// clients cannot overwrite each other's changes unseen. An item whose list was never written
// answers tag "v0" with one full entry for the requesting user.
//
// A share names items of the requesting user's own drives (or of no user's, such as a group's
// folder) and users and groups that exist: the caller's tenant's group, or one the group check
// knows (checkGroupsWith; without one, any group). A share goes with its items: the listings
// leave out a removed item, or one inside a removed folder (a restored folder brings it back),
// and a share that names none else; a new share of such an item is refused with 404.
// `shares()` shows every share as made.
//
// Faults are SOAP faults with the HTTP status equal to their code: 404 for an unknown item,
// share, user or group, 403 for another user's item, 409 for a stale tag, 400 for a body that
// cannot be read.
//
// Thread safety: safe for concurrent use; `sharesMutex_` guards all state. It is never held
// while the storage model is asked (the model has its own lock).
class ShareEndpoints {
public:
    // One access-list entry as stored: the flag texts exactly as the client sent them.
    struct Entry {
        bool user = true;  // "user" element, else "group"
        std::uint64_t id = 0;
        std::string read, write, remove, changeAcl;
    };
    struct AccessList {
        std::string tag;
        std::vector<Entry> entries;  // in the order sent
    };
    struct Share {
        std::uint64_t id = 0;
        std::uint64_t ownerId = 0;
        std::string description;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> folders;    // (parent, folder)
        std::vector<std::pair<std::uint64_t, std::uint64_t>> documents;  // (folder, document)
        std::vector<std::uint64_t> users;
        std::vector<std::uint64_t> groups;
    };

    // Installs the routes on `service`, newer than the storage model's so that they answer
    // first. The routes keep the endpoints alive; `service` must outlive them.
    static std::shared_ptr<ShareEndpoints> attach(LocalService& service,
                                                  std::shared_ptr<StorageModel> storage);

    ShareEndpoints(const ShareEndpoints&) = delete;
    ShareEndpoints& operator=(const ShareEndpoints&) = delete;

    // Whether a group exists, asked outside the endpoints' lock.
    using GroupCheck = std::function<bool(std::uint64_t groupId)>;
    void checkGroupsWith(GroupCheck check);

    // Test-facing set-up and inspection.
    std::uint64_t addShare(Share share);  // returns the new share id; `id` is ignored
    std::vector<Share> shares() const;
    void setFolderAccessList(std::uint64_t folderId, AccessList list);
    void setDocumentAccessList(std::uint64_t documentId, AccessList list);
    std::optional<AccessList> folderAccessList(std::uint64_t folderId) const;
    std::optional<AccessList> documentAccessList(std::uint64_t documentId) const;

private:
    enum class ItemKind { Folder, Document };
    using ItemKey = std::pair<ItemKind, std::uint64_t>;

    ShareEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage);

    std::optional<Reply> answer(const RecordedRequest& request);
    Reply createShare(const StorageModel::UserView& user, const std::string& body);
    // The refusal of a share naming `containerId` (or an item in it) for `userId`, if any.
    std::optional<Reply> refusalOfItemIn(std::uint64_t containerId, std::uint64_t userId) const;
    Reply deleteShare(std::uint64_t userId, const std::string& body);
    Reply listShares(const std::string& action, std::uint64_t userId, bool owned);
    Reply getAcl(const std::string& action, std::uint64_t userId, const std::string& body,
                 ItemKind kind);
    Reply setAcl(const std::string& action, const std::string& body, ItemKind kind);
    // The item an access-list request names, or nullopt when it does not exist.
    std::optional<ItemKey> itemOf(const std::string& body, ItemKind kind) const;
    std::string shareXml(const Share& share) const;

    LocalService& service_;
    const std::shared_ptr<StorageModel> storage_;

    mutable std::mutex sharesMutex_;  // guards everything below
    std::uint64_t lastShareId_ = 5000;
    std::uint64_t lastTagVersion_ = 0;
    std::map<std::uint64_t, Share> shares_;
    std::map<ItemKey, AccessList> accessLists_;
    GroupCheck groupCheck_;
};

}  // namespace vt::testing
