#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/CallbackLink.h"
#include "internal/model/Filter.h"
#include "records/Group.h"

namespace NIMB {
class TransferStop;
}  // namespace NIMB

namespace VTN {

class Account;
class Container;
class Item;
class ItemEventProtocol;
class Object;
class PublishManager;
class QueryChain;
class QueryChainInternal;
class QueryResult;
class ShareEventProtocol;
class ShareManager;
class SubscribeEventProtocol;
class TransferDownloadEventProtocol;
class TransferUploadEventProtocol;

// The one way in which items, the account, the cache, the managers and the query chains
// reach the session hub. Users never own it. What may be kept past the session's end (items,
// query chains, the account, manager handles) keeps its session link instead of a plain
// pointer: the updater makes the link to itself when it is built and cuts it when it ends
// (at the latest in this destructor; the hub first thing in its own), after which every call
// through the link is dropped and the caller reports "Session has ended" (see EndedSession).
//
// Item and object arguments passed by reference are the caller's own objects; the hub reads
// them during the call and keeps copies, never the references. `code` is the persistence
// operation of the change: 2 create, 4 move, 5 remove, 6 rename, 7 restore, 13 save
// metadata, 51 list streams. An empty delegate asks for no report.
class ObjectUpdater {
public:
    using Link = CallbackLink<ObjectUpdater>;

    ObjectUpdater()
        : sessionLink_(std::make_shared<Link>(this, [this] { return owner(); },
                                              Link::Ending::Deferred)) {}
    ObjectUpdater(const ObjectUpdater&) = delete;
    ObjectUpdater& operator=(const ObjectUpdater&) = delete;
    virtual ~ObjectUpdater() { sessionLink_->disconnect(); }

    // The link to this updater, connected until the updater ends.
    const std::shared_ptr<Link>& sessionLink() const { return sessionLink_; }
    // The link of `updater`; empty for none.
    static std::shared_ptr<Link> linkOf(ObjectUpdater* updater) {
        return updater == nullptr ? nullptr : updater->sessionLink();
    }
    // Whether `link` still reaches its updater.
    static bool lives(const std::shared_ptr<Link>& link) {
        return link != nullptr && link->connected();
    }
    // Runs `fn(updater)` through `link` and returns true; false when there is no link or the
    // updater has ended.
    template <class Fn>
    static bool reach(const std::shared_ptr<Link>& link, Fn&& fn) {
        return link != nullptr && link->call(std::forward<Fn>(fn));
    }

    // What cuts the session's exchanges when it ends (every kind: the managers' requests
    // follow it too); none by default.
    virtual std::shared_ptr<NIMB::TransferStop> transferStop() { return nullptr; }

    virtual std::shared_ptr<Account> accountPointer() = 0;
    virtual std::shared_ptr<Object> callCreateObject(
        std::shared_ptr<Object> object, std::uint32_t code,
        std::shared_ptr<ItemEventProtocol> delegate) = 0;
    // `object` carries the change; `reference` is what the hub keeps to undo the change if
    // the server refuses it; `handle` is the object the caller called (empty when no shared
    // pointer owns it), which a refusal puts back like the cached one when they differ.
    virtual void changeObject(Object& object, Object& reference, std::uint32_t code,
                              std::shared_ptr<ItemEventProtocol> delegate,
                              std::weak_ptr<Object> handle) = 0;
    virtual void beginListening(std::uint64_t id, bool folder) = 0;
    virtual void beginListening(std::uint64_t id, std::uint64_t ownerId, bool folder) = 0;
    // Stops what `beginListening` started for the drive or folder `id`, also a registration
    // still under way; nothing when nothing listens to it.
    virtual void stopListening(std::uint64_t id) = 0;
    virtual std::shared_ptr<QueryChain> query(std::uint64_t containerId,
                                              std::shared_ptr<ItemEventProtocol> delegate) = 0;
    virtual std::shared_ptr<QueryChain> query(std::uint64_t containerId, Filter filter,
                                              std::shared_ptr<ItemEventProtocol> delegate) = 0;
    virtual std::shared_ptr<QueryChain> queryWithPath(std::string path,
                                                      std::shared_ptr<ItemEventProtocol> delegate,
                                                      std::uint64_t startContainerId) = 0;
    virtual void queryACL(std::uint64_t itemId, std::shared_ptr<ItemEventProtocol> delegate) = 0;
    virtual void share(std::uint64_t id, Item& item,
                       std::shared_ptr<ShareEventProtocol> delegate) = 0;
    // A container made with a group: once the group is confirmed, its temporary id takes the
    // service's like any container made here, and the work held for it goes with the group's
    // (`groupConfirmed` releases both); when the group is refused, that work is answered at
    // once.
    virtual void containerConfirmed(std::uint64_t /*temporaryId*/, std::uint64_t /*serverId*/) {}
    virtual void containerNeverMade(std::uint64_t /*temporaryId*/) {}
    // A group made here: once the service has answered its creation with its id, work held for
    // it takes that id; only then does `showServerId` give the group that id, and after it the
    // work goes. A request asked meanwhile, under either id, so keeps its place behind the work
    // held before it. When the creation failed, or its answer did not name it (its temporary
    // id is then never confirmed), that work is answered at once, and so is any request that
    // names it later.
    virtual void groupConfirmed(std::uint64_t /*temporaryId*/, std::uint64_t /*serverId*/,
                                const std::function<void()>& showServerId) {
        showServerId();
    }
    virtual void groupNeverMade(std::uint64_t /*temporaryId*/) {}
    // The server id a recent confirmation gave the temporary `id`, else `id` itself: a caller
    // may have read the temporary id just before the confirmation landed.
    virtual std::uint64_t confirmedId(std::uint64_t id) { return id; }
    // Returns the container the cache holds afterwards, which may be another object.
    virtual std::shared_ptr<Container> addContainerToCache(
        std::shared_ptr<Container> container) = 0;
    // `reference` is what the hub keeps to undo the change if the server refuses it.
    virtual std::shared_ptr<Container> changeItem(Item& item, Container& reference,
                                                  std::uint32_t code,
                                                  std::shared_ptr<ItemEventProtocol> delegate) = 0;
    // What a transfer reads or writes is the call's own: it travels with the request and is
    // never left on the item, which other handles and other calls share.
    //
    // A new document named as `item` from the file `folder` immediately followed by its name
    // (an empty folder is the working folder).
    virtual std::shared_ptr<Object> uploadFile(
        Item& item, const std::string& folder,
        std::shared_ptr<TransferUploadEventProtocol> delegate) = 0;
    // A new document named as `item` from `size` bytes at `data`, which must stay valid until
    // the upload reports.
    virtual std::shared_ptr<Object> uploadData(
        Item& item, std::uint64_t size, unsigned char* data,
        std::shared_ptr<TransferUploadEventProtocol> delegate) = 0;
    // Stream `streamId` of the document `item` is, from the file at `localPath`.
    virtual std::shared_ptr<Object> uploadItem(
        Item& item, const std::string& localPath, std::uint64_t streamId,
        std::shared_ptr<TransferUploadEventProtocol> delegate) = 0;
    // Downloads into the file `*folder` immediately followed by the object's name (an empty
    // folder is the working folder), or into memory without a folder. Into memory, `length`
    // is the most bytes the caller takes (0: no bound of the caller's); more content fails the
    // download as it arrives.
    virtual std::shared_ptr<Object> downloadObject(
        Object& object, const std::optional<std::string>& folder,
        std::shared_ptr<TransferDownloadEventProtocol> delegate, std::uint64_t streamId,
        std::uint64_t length) = 0;
    virtual std::shared_ptr<Container> createContainer(
        std::uint64_t parentId, const std::string& name,
        std::shared_ptr<ItemEventProtocol> delegate) = 0;
    virtual void accountLogin(std::uint64_t rootTemporaryId, std::uint64_t rootId,
                              std::uint64_t inboxTemporaryId, std::uint64_t inboxId,
                              std::vector<NIMB::Group> groups) = 0;
    // Runs `publish`, which makes the log-in's user known, where no request is being decided
    // for the user known before it (the pending queue's lock, for the hub).
    virtual void publishUser(const std::function<void()>& publish) { publish(); }
    // The log-in failed: what was held for the user id is answered with the log-in's error.
    virtual void accountLoginFailed(std::uint32_t status, const std::string& reason,
                                    const std::string& message) {
        (void)status, (void)reason, (void)message;
    }
    virtual ShareManager* shareManager() = 0;
    virtual PublishManager* publishManager() = 0;
    virtual void downloadByName(std::uint64_t parentId, std::string name, std::string localPath,
                                std::shared_ptr<TransferDownloadEventProtocol> delegate,
                                std::uint64_t streamId) = 0;
    virtual std::shared_ptr<QueryChain> handleJoin(std::shared_ptr<QueryChainInternal> chain,
                                                   Filter filter,
                                                   std::shared_ptr<QueryResult> result,
                                                   std::shared_ptr<ItemEventProtocol> delegate) = 0;
    // Both searches return the live result of the query they start; it is still empty then.
    virtual std::shared_ptr<QueryResult> search(std::string text, std::uint64_t containerId,
                                                std::shared_ptr<ItemEventProtocol> delegate) = 0;
    virtual std::shared_ptr<QueryResult> search(Filter filter, std::uint64_t containerId,
                                                std::shared_ptr<ItemEventProtocol> delegate) = 0;
    virtual void unsubscribe(std::uint64_t itemId,
                             std::shared_ptr<SubscribeEventProtocol> delegate) = 0;

protected:
    // What owns this updater (see CallbackLink); empty for an updater no shared pointer owns.
    // Its owner's deleter ends it through `endAfterCall`.
    virtual std::weak_ptr<void> owner() { return {}; }

private:
    const std::shared_ptr<Link> sessionLink_;
};

}  // namespace VTN
