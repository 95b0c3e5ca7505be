#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/cache/Change.h"
#include "operations/Operation.h"
#include "records/Document.h"
#include "records/Folder.h"

namespace NIMB {
class DocumentService;
class FolderService;
class Operation;
}  // namespace NIMB

namespace VTN {

class ChangeManager;
class Container;
class CurrentCache;
class DirectoryCache;
class Item;
class ItemEventProtocol;
struct ItemRequestKind;
class Object;
class SubscribeEventProtocol;
class TransferUploadEventProtocol;
class VantrelInternal;

// The hub's item changes: creating, moving, renaming, removing and restoring containers,
// creating objects, and moving, renaming, removing, saving and listing the streams of objects.
// Each change is shown in the cache at once, recorded under its operation id (with a snapshot
// of the item as it was before, for undoing a refusal) before its operation can answer, and
// then sent, or held until the ids it names are the server's. The answers are
// ItemConfirmations'.
//
// Runs on the caller's thread. Safe for concurrent use: it keeps no state of its own; the
// cache, the change manager and the held-operation queue lock themselves. Owned by the hub,
// which outlives every call.
class ItemChanges {
public:
    // Neither service is owned; both live as long as the operations the hub builds.
    ItemChanges(VantrelInternal& hub, NIMB::FolderService* folders,
                NIMB::DocumentService* documents);

    ItemChanges(const ItemChanges&) = delete;
    ItemChanges& operator=(const ItemChanges&) = delete;

    // The step a request of `code` about an item read at `readAt` runs before it goes: it
    // names the item as a move, rename or removal refused meanwhile, or another client's move,
    // left it (its row's `follows`), read in the cache in place when it goes (a clearing
    // carries those records over). A document's move does not go while another document holds
    // its name there as the service has it (`requestsOut`, the session's requests still out,
    // tells a document shown there only by one of them). Item requests set it themselves; a
    // transfer's is set by the hub's transfers.
    static NIMB::Operation::BeforeExecute followRefusedChanges(
        const std::shared_ptr<CurrentCache>& caches,
        const std::shared_ptr<const ChangeManager>& requestsOut, std::uint32_t code,
        std::uint64_t readAt);

    std::shared_ptr<Container> changeItem(Item& item, Container& reference, std::uint32_t code,
                                          std::shared_ptr<ItemEventProtocol> delegate);
    std::shared_ptr<Container> changeContainer(Container& changed, Container& reference,
                                               std::uint32_t code,
                                               std::shared_ptr<ItemEventProtocol> delegate);
    std::shared_ptr<Container> createContainer(std::uint64_t parentId, const std::string& name,
                                               std::shared_ptr<ItemEventProtocol> delegate);
    void changeObject(Object& object, Object& reference, std::uint32_t code,
                      std::shared_ptr<ItemEventProtocol> delegate, std::weak_ptr<Object> handle);
    std::shared_ptr<Object> callCreateObject(std::shared_ptr<Object> object, std::uint32_t code,
                                             std::shared_ptr<ItemEventProtocol> delegate);
    // A new object with a temporary id, cached (and listed) but not sent: the transfer that
    // creates it on the server is the caller's.
    std::shared_ptr<Object> createObject(std::uint64_t ownerId, std::uint64_t parentId,
                                         const std::string& name,
                                         std::shared_ptr<TransferUploadEventProtocol> unused,
                                         const std::string& localPath, std::uint64_t length);
    std::shared_ptr<Object> createObjectTest(std::uint64_t ownerId, std::uint64_t parentId,
                                             const std::string& name, std::uint64_t length);
    void unsubscribe(std::uint64_t itemId, std::shared_ptr<SubscribeEventProtocol> delegate);

    static NIMB::Folder itemToFolder(const Item* item);
    static NIMB::Document itemToDocument(const Item* item);

private:
    // The account's own root, whatever its name.
    bool isAccountRoot(const Item& item);
    // The one sequence of a change of a container or an object, once its call is accepted:
    // the request awaits its push, carrying the values of `carried` (the item as the call
    // read it); the cache shows it as the kind's row says, `record` then makes its record
    // (built after that edit), and `write` writes the request into an operation under its id,
    // which goes through the pending queue and follows the refusals applied since the call
    // read the item.
    void sendItemRequest(const ItemRequestKind& kind, Item& changed, const Item& carried,
                         const std::function<Change()>& record,
                         const std::function<NIMB::Operation*(std::uint64_t)>& write);

    VantrelInternal& hub_;
    NIMB::FolderService* const folders_;
    NIMB::DocumentService* const documents_;
};

}  // namespace VTN
