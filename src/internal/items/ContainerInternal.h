#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Container.h"
#include "internal/items/HubItem.h"
#include "records/Folder.h"
#include "records/ShareData.h"

namespace VTN {

class TransferDownloadEventProtocol;

// The internal folder: the item state, publication and subscription (HubItem) and the
// folder's own requests. Its operations change at most one of its own fields and hand the work
// to the hub (or its share or publish manager), which reports to the delegate. The hub is
// reached through its session link: once the session has ended (or for a container of none)
// an operation reports 400 "Client Error" "Session has ended" to its delegate before it
// returns, and sends nothing; the fields can still be read.
//
// The account's root is the one container the account marks as its root (by identity, not
// by name): a move or rename leaves the root's fields as they are (the hub then refuses the
// request). No other container may take the root's name "rootContainer".
//
// Safe for concurrent use: all fields are guarded by the item's `stateMutex_`, which is never
// held while the hub, a manager or a delegate is called.
class ContainerInternal : public virtual Container,
                          public HubItem,
                          public std::enable_shared_from_this<ContainerInternal> {
public:
    static constexpr const char* kRootName = "rootContainer";

    // Whether this is the account's root (copies of it are too); set once by the account.
    bool isAccountRoot() const;
    void markAsAccountRoot();

    // A container made on the client: the item defaults; the caller sets type 8 and the rest.
    explicit ContainerInternal(ObjectUpdater* updater);
    // The container a server record describes (type 8, data loaded), with the owner's access
    // entry from the record's permission bits.
    ContainerInternal(const NIMB::Folder& record, ObjectUpdater* updater);
    // A copy of `other`'s ids, names, times and path. Not copied: ACL tag, description, drive,
    // user name, loaded flags, share and access maps, publication, subscription. The updater
    // is set only when one is given.
    ContainerInternal(const Container& other, ObjectUpdater* updater);
    ~ContainerInternal() override;

    std::shared_ptr<Container> create(std::string name,
                                      std::shared_ptr<ItemEventProtocol> delegate) override;
    // A new container beside this one.
    std::shared_ptr<Container> createSibling(std::string name,
                                             std::shared_ptr<ItemEventProtocol> delegate);
    // Moves and renames apply to the container at once; the hub keeps a copy taken before the
    // change, so a refusal by the server can restore it.
    void move(std::uint64_t parentId, std::shared_ptr<ItemEventProtocol> delegate) override;
    // Renaming another container to the root's name is refused here: one onItemError (code 3)
    // to the delegate, and nothing is sent.
    void rename(std::string newName, std::shared_ptr<ItemEventProtocol> delegate) override;
    void remove(std::shared_ptr<ItemEventProtocol> delegate) override;
    void restore(std::shared_ptr<ItemEventProtocol> delegate);
    // A new document with a temporary id and the given key values. An invalid key throws
    // std::invalid_argument before anything reaches the hub.
    std::shared_ptr<Object> createObject(std::string name,
                                         std::shared_ptr<ItemEventProtocol> delegate,
                                         NIMB::KeyValueMap keyValues) override;
    std::shared_ptr<Object> upload(std::string name, std::string localPath,
                                   std::shared_ptr<TransferUploadEventProtocol> delegate) override;
    std::shared_ptr<Object> upload(std::string name, std::uint64_t size, unsigned char* data,
                                   std::shared_ptr<TransferUploadEventProtocol> delegate) override;
    // Fetches this container's document of that name to the local path.
    void download(std::string name, std::string localPath,
                  std::shared_ptr<TransferDownloadEventProtocol> delegate);
    std::shared_ptr<QueryChain> query(std::shared_ptr<ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryChain> query(Filter filter,
                                      std::shared_ptr<ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryChain> queryWithPath(std::string path,
                                              std::shared_ptr<ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryResult> search(std::string text,
                                        std::shared_ptr<ItemEventProtocol> delegate) override;
    std::shared_ptr<QueryResult> search(Filter filter,
                                        std::shared_ptr<ItemEventProtocol> delegate) override;
    // The map goes to this container and everything below it.
    void setACL(AclMap map, std::shared_ptr<ShareEventProtocol> delegate) override;
    void getACL(std::shared_ptr<ShareEventProtocol> delegate) override;
    void share(std::uint64_t userId, std::string message,
               std::shared_ptr<ShareEventProtocol> delegate) override;
    void unShare(std::uint64_t shareId, std::shared_ptr<ShareEventProtocol> delegate) override;
    void publish(std::uint32_t access, std::uint32_t visibility, std::string description,
                 std::string password, std::shared_ptr<PublishEventProtocol> delegate) override;
    void unpublish(std::shared_ptr<PublishEventProtocol> delegate) override;
    void unsubscribe(std::shared_ptr<SubscribeEventProtocol> delegate) override;

private:
    // This container, for the item-error reports.
    std::shared_ptr<Item> self() override;
    // A copy of this container, of the same session.
    std::shared_ptr<ContainerInternal> copyInSession() const;
    void change(Container& reference, std::uint32_t code,
                std::shared_ptr<ItemEventProtocol> delegate);
    // Starts an upload of a new document `name` here through `start`, or refuses it when the
    // session has ended.
    std::shared_ptr<Object> uploadNamed(
        std::string name, std::shared_ptr<TransferUploadEventProtocol> delegate,
        const std::function<std::shared_ptr<Object>(
            ObjectUpdater&, Item&, std::shared_ptr<TransferUploadEventProtocol>)>& start);

    bool accountRoot_ = false;
};

}  // namespace VTN
