#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Item.h"
#include "internal/items/ServiceOrder.h"
#include "threads/Mutex.h"

namespace VTN {

// The state of a folder or document: ids, names, times, type, the loaded flags, the share map
// and the access map. The document and the container take it as a virtual base and add their
// own state; on its own it serves as a transient description of a new document.
//
// Safe for concurrent use: confirmations and pushed changes write an item on operation and
// listener threads while callers read it, so every field, and every field the derived classes
// add, is guarded by the one `stateMutex_`. Getters return copies. The lock is never held
// while calling out of the item.
class ItemInternal : public virtual Item {
public:
    ItemInternal();
    ~ItemInternal() override;

    // What sets a temporary id apart: the top bit, which no id the service hands out
    // carries, so a temporary id never equals a server id.
    static constexpr std::uint64_t kTemporaryIdMark = std::uint64_t(1) << 63;

    // The next temporary id: the mark with 1, 2, 3 ... for every item made on the client,
    // across all sessions of the process, never reset.
    static std::uint64_t nextId();
    // Whether `id` is one of those: work naming it waits until the service has given the
    // item its own id.
    static constexpr bool isTemporaryId(std::uint64_t id) {
        return (id & kTemporaryIdMark) != 0;
    }

    ShareMap getShareIds() const override;
    // The lowest share id whose list names `id` (whatever its user flag); 0 when none does.
    std::uint64_t getShareFromUserId(std::uint64_t id) const override;
    // The last user or group listed under the share; 0 for an unknown share.
    std::uint64_t getUserFromShareId(std::uint64_t shareId) const override;
    std::string aclTag() const override;
    std::string description() const override;
    std::uint64_t id() const override;
    std::uint64_t parentId() const override;
    std::uint64_t oldParentId() const override;
    std::string name() const override;
    std::string path() const override;
    std::uint64_t ownerId() const override;
    std::uint64_t driveId() const override;
    std::string username() const override;
    bool idLoaded() const override;
    bool dataLoaded() const override;
    std::uint64_t created() const override;
    std::uint64_t updated() const override;
    std::uint64_t deleted() const override;
    ItemType type() const override;
    AclMap ACLMap() const override;

    void id(std::uint64_t value);
    void parentId(std::uint64_t value);
    void oldParentId(std::uint64_t value);
    void ownerId(std::uint64_t value);
    void driveId(std::uint64_t value);
    void created(std::uint64_t value);
    void updated(std::uint64_t value);
    void deleted(std::uint64_t value);
    void name(std::string value);
    void username(std::string value);
    void path(std::string value);
    void aclTag(std::string value);
    void description(std::string value);
    void type(ItemType value);
    void dataLoaded(bool value);
    void idLoaded(bool value);
    // The cache took the item out because the service removed it (or the container it lay
    // in): whoever still holds it knows it is gone. Set once, never cleared; the cache may
    // hold a new item of the same id later (a restored container).
    void markRemovedAtService();
    bool removedAtService() const;

    // Lists `id` under the share unless it is listed there already; a listed id keeps the
    // user flag it was first recorded with.
    void addShareId(std::uint64_t shareId, std::uint64_t id, bool isUser);
    // Drops the share with its whole list; an unknown share changes nothing.
    void removeShareId(std::uint64_t shareId);
    // Replaces the whole share map.
    void shareIds(ShareMap shares);
    // Sets the entry of `id` to (permission, scope 1), replacing what was there.
    void setACLMap(std::uint64_t id, std::int32_t permission);
    // Replaces the whole access map.
    void addACLMap(AclMap map);

    // Local edits against the service's answers. An edit the session makes to an item's name,
    // its place (its parent, or whether it is listed at all) or its key values takes the next
    // tick of one process-wide clock, and a request notes the clock when it is built. A record
    // answering that request shows the service as it was before every edit with a later tick,
    // so it does not overwrite what such an edit changed: the edit's own answer, or its
    // refusal, settles that field.
    enum class Edit { Name, Place, KeyValues };
    // What a record newer than every edit is built at: it overwrites whatever it carries.
    static constexpr std::uint64_t kAfterEveryEdit = ~std::uint64_t(0);
    // The latest tick: what a request built now notes.
    static std::uint64_t editClock();
    // A tick of its own for an event that is not an edit of one field (a refusal applied,
    // say): every request built before it noted an earlier tick, every later one this or a
    // later tick.
    static std::uint64_t nextEditTick();
    // Advances whenever an item in container `parentId` that had a name takes another, so
    // that an index of that container's items by name knows when what it read may be stale.
    // Containers share a fixed table of clocks by their ids: a rename makes stale the index of
    // its own container and of the few that share its clock, never every index. An item
    // named for the first time leaves it as it is (creations name an item before it is
    // cached): an index reads the items it found unnamed on every lookup.
    static std::uint64_t renameClock(std::uint64_t parentId);
    // The edit and its tick, in one step.
    void editName(std::string value);
    void markEdited(Edit edit);
    // A request's success applies what it set again, with a tick of its own: a request built
    // after the call may have reached the service first, and its answer must not undo it.
    // It is no new change of the field (`changedAfter`).
    void markConfirmed(Edit edit);
    // Whether an edit of that kind, or a success applying one, came after a request built at
    // `builtAt`.
    bool editedAfter(Edit edit, std::uint64_t builtAt) const;
    // Whether the field took a value after `since` that no success re-applied: an edit of a
    // call made since, another client's change, a refusal's value.
    bool changedAfter(Edit edit, std::uint64_t since) const;
    // A record's value, taken unless an edit after `builtAt` changed the field; true when
    // taken.
    bool nameFromRecord(std::string value, std::uint64_t builtAt);
    bool parentFromRecord(std::uint64_t parentId, std::uint64_t builtAt);

    // This session's requests against other clients' changes (see ServiceOrder). A request
    // setting `fields` (ServiceOrder::Field bits) goes out; one of this session's changes
    // comes back on the push ports; a request is refused, which hands back what the others'
    // changes kept meanwhile.
    void ownRequestOut(std::uint64_t operationId, unsigned fields, ServiceOrder::Shown shownAs);
    // The same for a request carrying `name` and `parentId`, made while the item shows this
    // session's edit of them. Where the item shows another value of a field the request sets,
    // the cache took it after the call read the item (another client's change told, a
    // refusal put back): the service holds it before this request, so it is kept as the
    // others' changes are, and the request's name is shown again.
    void ownRequestOut(std::uint64_t operationId, unsigned fields, ServiceOrder::Shown shownAs,
                       const std::string& name, std::uint64_t parentId);
    void ownChangeShown(ServiceOrder::Shown kind);
    // Whether a change of this session told now as `kind` is one a request waits for (see
    // ServiceOrder::nextShownAs).
    bool ownChangeNextShownAs(ServiceOrder::Shown kind) const;
    // Whether a move of this session has not come back on the push ports: a change they tell
    // now (another client's removal of the container it is moving into, say) was made before
    // the move at the service.
    bool ownMoveAwaited() const;
    // The same for a request of this session setting the name: while none is, the item's
    // name is the one the service holds.
    bool ownRenameAwaited() const;
    // The same for any request of this session that sets a field of the item.
    bool ownChangeAwaited() const;
    // This item is `before` told again by the service (restored after a removal took it out
    // of the cache): it takes over `before`'s edits and requests (`before` keeps none, so
    // that each request waits on one item alone), and where a request of this
    // session still to be told sets the name or the place, `before`'s value stands over the
    // told one, as over any other client's change made before that request.
    void takeOwnChangesFrom(ItemInternal& before);
    // How many of this session's requests about the item have not come back on the ports.
    std::size_t ownRequestsAwaited() const;
    // Whether that request of this session has not come back on the ports.
    bool ownRequestAwaited(std::uint64_t operationId) const;
    // Whether the ports told that request's change back: the service made it (see
    // ServiceOrder::toldBack; asked once, by the request's answer).
    bool ownRequestToldBack(std::uint64_t operationId);
    // Taken back into the cache after being out of it: see ServiceOrder::forgetAwaited.
    void forgetOwnRequestsAwaited();
    // `name`, `parentId` and `keyValues` (none for a container) are the item's as the
    // refused request found it.
    ServiceOrder::Kept ownRequestRefused(std::uint64_t operationId, unsigned fields,
                                         const std::string& name, std::uint64_t parentId,
                                         const NIMB::KeyValueMap& keyValues,
                                         std::uint64_t builtAt);
    // Another client's name for the item: taken as an edit is (answers asked for before it do
    // not undo it) unless a request of this session made after it at the service sets the
    // name too; true when taken.
    bool othersName(const std::string& name);
    // Whether another client's move of the item is its latest place (the caller moves it);
    // false when a request of this session made after it sets the place, and it is kept.
    bool othersPlace(std::uint64_t parentId);
    // The name the service holds after a refusal, taken as an edit is.
    void nameAfterRefusal(std::string name);

    // Local changes only: nothing is sent. `move` leaves oldParentId as it was.
    void move(std::uint64_t parentId);
    void remove();
    void restore();

protected:
    // Guards every field below and the fields of the derived document and container.
    mutable NIMB::Mutex stateMutex_;

    std::string description_ GUARDED_BY(stateMutex_);
    // The flags and the type side by side: apart, each would take a word of its own in every
    // cached item.
    bool idLoaded_ GUARDED_BY(stateMutex_) = false;
    bool dataLoaded_ GUARDED_BY(stateMutex_) = false;
    bool removedAtService_ GUARDED_BY(stateMutex_) = false;
    ItemType type_ GUARDED_BY(stateMutex_) = ItemType::Unknown;
    std::uint64_t id_ GUARDED_BY(stateMutex_) = 0;
    std::uint64_t parentId_ GUARDED_BY(stateMutex_) = 0;
    std::uint64_t oldParentId_ GUARDED_BY(stateMutex_) = 0;
    std::string name_ GUARDED_BY(stateMutex_);
    std::uint64_t ownerId_ GUARDED_BY(stateMutex_) = 0;
    std::uint64_t driveId_ GUARDED_BY(stateMutex_) = 0;
    // Seconds since 1970-01-01 UTC, like the other times.
    std::uint64_t created_ GUARDED_BY(stateMutex_) = 0;
    std::uint64_t updated_ GUARDED_BY(stateMutex_) = 0;
    std::uint64_t deleted_ GUARDED_BY(stateMutex_) = 0;  // 0: not deleted
    // Texts most cached items never carry (a listing's documents have none of them): held
    // apart and made when one is first set to something, so that an item without them pays
    // for a pointer alone. Each reads as empty while there are none.
    struct RareTexts {
        std::string aclTag;
        std::string username;
        // A container's folder path, or the local file a document's latest transfer uses.
        std::string path;
    };
    std::unique_ptr<RareTexts> rareTexts_ GUARDED_BY(stateMutex_);
    ShareMap shares_ GUARDED_BY(stateMutex_);
    AclMap acl_ GUARDED_BY(stateMutex_);
    // The rare texts, made on first use.
    RareTexts& rareTextsLocked() REQUIRES(stateMutex_);
    void markEditedLocked(Edit edit) REQUIRES(stateMutex_);
    // Every change of `name_` after construction goes through here (see renameClock).
    void nameLocked(std::string value) REQUIRES(stateMutex_);
    bool editedAfterLocked(Edit edit, std::uint64_t builtAt) const REQUIRES(stateMutex_);
    // Another client's key values, pushed: whether they are the latest (see
    // ServiceOrder::othersKeyValues); when they are, they count as an edit, so that an answer
    // built before them does not put older ones back.
    bool takesOthersKeyValuesLocked(const NIMB::KeyValueMap& values) REQUIRES(stateMutex_);

private:
    // What this session's edits and requests leave on the item: the tick of its latest local
    // edit of each kind (0: none), by `Edit`, and where its own requests stand among other
    // clients' changes. Most cached items never have either (a listing brings thousands at
    // once), so it is made at the first edit or request, and an item without one pays for a
    // pointer alone.
    struct EditHistory {
        std::uint64_t ticks[3] = {};
        // The same without the successes' ticks (markConfirmed).
        std::uint64_t changedTicks[3] = {};
        ServiceOrder order;
    };
    std::unique_ptr<EditHistory> history_ GUARDED_BY(stateMutex_);

    // Makes the history on first use.
    EditHistory& historyLocked() REQUIRES(stateMutex_);

    static std::uint64_t _currentTempId GUARDED_BY(_tempIdMutex);
    static NIMB::Mutex _tempIdMutex;
    static std::atomic<std::uint64_t> _editClock;
};

}  // namespace VTN
