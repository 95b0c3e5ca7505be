/*
 * Holds the state of a folder or document in the cache and decides, when news of it arrives,
 * whether the news or the item's own value stands. Fields are read and written by value under
 * `stateMutex_`; methods ending in `Locked` expect the caller to hold it. Local edits stamp a
 * field with a tick of one process-wide clock, and a record is turned away where the field's tick
 * is later than the record's. `ServiceOrder`, kept in the lazily made history, tracks this
 * session's requests that are still awaited.
 */
#include "internal/items/ItemInternal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <utility>

namespace VTN {

std::uint64_t ItemInternal::_currentTempId = 0;
// Guards the temporary id counter alone and is separate from the items' own locks.
NIMB::Mutex ItemInternal::_tempIdMutex;
// Shared by all items, so ticks taken on different items can be compared with one another.
std::atomic<std::uint64_t> ItemInternal::_editClock{0};

namespace {

bool lists(const NIMB::ShareList& entries, std::uint64_t id) {
    return std::any_of(entries.begin(), entries.end(),
                       [id](const NIMB::ShareData& entry) { return entry.id == id; });
}

}  // namespace

ItemInternal::ItemInternal() = default;
ItemInternal::~ItemInternal() = default;

// The counter is raised before use, so the first id is the mark combined with 1. The mark's bits
// set these ids apart as long as the counter stays below them.
std::uint64_t ItemInternal::nextId() {
    NIMB::MutexLock lock(_tempIdMutex);
    return kTemporaryIdMark | ++_currentTempId;
}

Item::ShareMap ItemInternal::getShareIds() const {
    NIMB::MutexLock lock(stateMutex_);
    return shares_;
}

// Finds the first share, in the map's order, that lists the id; 0 means none does. The search
// ignores `isUser`.
std::uint64_t ItemInternal::getShareFromUserId(std::uint64_t id) const {
    NIMB::MutexLock lock(stateMutex_);
    for (const auto& [shareId, entries] : shares_) {
        if (lists(entries, id)) {
            return shareId;
        }
    }
    return 0;
}

// Answers with the entry added last: for a share listing 5 and then 9 it returns 9. An unknown
// share gives 0.
std::uint64_t ItemInternal::getUserFromShareId(std::uint64_t shareId) const {
    NIMB::MutexLock lock(stateMutex_);
    const auto share = shares_.find(shareId);
    // A listed share always holds at least one entry: lists are made with their first.
    return share == shares_.end() || share->second.empty() ? 0 : share->second.back().id;
}

// Getter and setter of one plain field. The getter returns a copy, since a reference would be read
// after the lock is gone. The setter stamps no edit tick, so a later record can still overwrite
// the value.
#define VTN_ITEM_FIELD(Type, field)                      \
    Type ItemInternal::field() const {                   \
        NIMB::MutexLock lock(stateMutex_);   \
        return field##_;                                 \
    }                                                    \
    void ItemInternal::field(Type value) {               \
        NIMB::MutexLock lock(stateMutex_);   \
        field##_ = std::move(value);                     \
    }

VTN_ITEM_FIELD(std::string, description)
VTN_ITEM_FIELD(std::uint64_t, id)
VTN_ITEM_FIELD(std::uint64_t, parentId)
VTN_ITEM_FIELD(std::uint64_t, oldParentId)
VTN_ITEM_FIELD(std::uint64_t, ownerId)
VTN_ITEM_FIELD(std::uint64_t, driveId)
VTN_ITEM_FIELD(bool, idLoaded)
VTN_ITEM_FIELD(bool, dataLoaded)
VTN_ITEM_FIELD(std::uint64_t, created)
VTN_ITEM_FIELD(std::uint64_t, updated)
VTN_ITEM_FIELD(std::uint64_t, deleted)
VTN_ITEM_FIELD(ItemType, type)

#undef VTN_ITEM_FIELD

#define VTN_RARE_TEXT(field)                                   \
    std::string ItemInternal::field() const {                  \
        NIMB::MutexLock lock(stateMutex_);                     \
        return rareTexts_ ? rareTexts_->field : std::string(); \
    }                                                          \
    void ItemInternal::field(std::string value) {              \
        NIMB::MutexLock lock(stateMutex_);                     \
        if (rareTexts_ == nullptr && value.empty()) {          \
            return;                                            \
        }                                                      \
        rareTextsLocked().field = std::move(value);            \
    }

VTN_RARE_TEXT(aclTag)
VTN_RARE_TEXT(path)
VTN_RARE_TEXT(username)

#undef VTN_RARE_TEXT

ItemInternal::RareTexts& ItemInternal::rareTextsLocked() {
    // Reached from the text setters, which return early for an empty text on an item without the
    // block; an item that never had such a text allocates nothing.
    if (rareTexts_ == nullptr) {
        rareTexts_ = std::make_unique<RareTexts>();
    }
    return *rareTexts_;
}

namespace {

// The rename clocks, by container id; ids the service hands out, and temporary ids, run on
// one after another, so their low bits spread the containers over the table.
constexpr std::size_t kRenameClocks = 4096;
// Static storage starts all the clocks at 0. Only a change in a clock's value means something, not
// the value itself.
std::array<std::atomic<std::uint64_t>, kRenameClocks> renames{};

// Containers whose ids differ by a multiple of 4096 share a clock: ids 5 and 4101 both use slot 5.
// A rename in one then also moves the other's clock, so a moved clock means a rename is possible,
// while a rename is never missed through sharing.
std::atomic<std::uint64_t>& renamesIn(std::uint64_t parentId) {
    return renames[parentId % kRenameClocks];
}

}  // namespace

// The acquire load pairs with the increment in `nameLocked`. Compare two readings to learn whether
// a rename was counted in between.
std::uint64_t ItemInternal::renameClock(std::uint64_t parentId) {
    return renamesIn(parentId).load(std::memory_order_acquire);
}

void ItemInternal::nameLocked(std::string value) {
    // Compared before the assignment, which would destroy the old name. Giving a nameless item its
    // first name, or setting the same name again, is not a rename.
    const bool renamed = !name_.empty() && name_ != value;
    name_ = std::move(value);
    if (renamed) {
        // Counted under the parent held at this moment, so a caller that changes both name and
        // parent decides by its order which container's clock moves.
        renamesIn(parentId_).fetch_add(1, std::memory_order_acq_rel);
    }
}

std::string ItemInternal::name() const {
    NIMB::MutexLock lock(stateMutex_);
    return name_;
}

void ItemInternal::name(std::string value) {
    NIMB::MutexLock lock(stateMutex_);
    nameLocked(std::move(value));
}

Item::AclMap ItemInternal::ACLMap() const {
    NIMB::MutexLock lock(stateMutex_);
    return acl_;
}

// The first entry of a share creates its list. An id already listed is left as it is, including
// its old `isUser` flag.
void ItemInternal::addShareId(std::uint64_t shareId, std::uint64_t id, bool isUser) {
    NIMB::MutexLock lock(stateMutex_);
    auto& entries = shares_[shareId];
    if (!lists(entries, id)) {
        entries.push_back(NIMB::ShareData{id, isUser});
    }
}

// An unknown share id is ignored.
void ItemInternal::removeShareId(std::uint64_t shareId) {
    NIMB::MutexLock lock(stateMutex_);
    shares_.erase(shareId);
}

void ItemInternal::shareIds(ShareMap shares) {
    NIMB::MutexLock lock(stateMutex_);
    shares_ = std::move(shares);
}

// Replaces an existing entry for the id, its scope included.
void ItemInternal::setACLMap(std::uint64_t id, std::int32_t permission) {
    NIMB::MutexLock lock(stateMutex_);
    acl_[id] = {permission, NIMB::AclScope::User};
}

// Replaces the whole map; entries missing from `map` are gone afterwards.
void ItemInternal::addACLMap(AclMap map) {
    NIMB::MutexLock lock(stateMutex_);
    acl_ = std::move(map);
}

// Sets the parent alone, without an edit tick; `markEdited` is there for callers that need one.
void ItemInternal::move(std::uint64_t parentId) {
    NIMB::MutexLock lock(stateMutex_);
    parentId_ = parentId;
}

// Marks the item deleted with the current time in whole seconds since the epoch. `restore` puts
// back 0, the value of an item not deleted.
void ItemInternal::remove() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    NIMB::MutexLock lock(stateMutex_);
    deleted_ = static_cast<std::uint64_t>(now.count());
}

void ItemInternal::restore() {
    NIMB::MutexLock lock(stateMutex_);
    deleted_ = 0;
}

std::uint64_t ItemInternal::editClock() { return _editClock.load(); }

std::uint64_t ItemInternal::nextEditTick() { return ++_editClock; }

// Made on first need, like the rare texts. Readers test `history_` instead of calling this, so
// asking about an untouched item allocates nothing.
ItemInternal::EditHistory& ItemInternal::historyLocked() {
    if (!history_) {
        history_ = std::make_unique<EditHistory>();
    }
    return *history_;
}

// Stamps both tick tables, while `markConfirmed` stamps `ticks` alone. With the clock at 7, an
// edit sets both to 8 and a confirmation then sets `ticks` to 9: `editedAfter` with 8 is true,
// `changedAfter` with 8 is false.
void ItemInternal::markEditedLocked(Edit edit) {
    EditHistory& history = historyLocked();
    const std::size_t field = static_cast<std::size_t>(edit);
    history.ticks[field] = ++_editClock;
    history.changedTicks[field] = history.ticks[field];
}

void ItemInternal::markConfirmed(Edit edit) {
    NIMB::MutexLock lock(stateMutex_);
    historyLocked().ticks[static_cast<std::size_t>(edit)] = ++_editClock;
}

bool ItemInternal::changedAfter(Edit edit, std::uint64_t since) const {
    NIMB::MutexLock lock(stateMutex_);
    return history_ && history_->changedTicks[static_cast<std::size_t>(edit)] > since;
}

// The comparison is strict: a record built at the very tick of the edit already counts as
// including it.
bool ItemInternal::editedAfterLocked(Edit edit, std::uint64_t builtAt) const {
    return history_ && history_->ticks[static_cast<std::size_t>(edit)] > builtAt;
}

void ItemInternal::markRemovedAtService() {
    NIMB::MutexLock lock(stateMutex_);
    removedAtService_ = true;
}

bool ItemInternal::removedAtService() const {
    NIMB::MutexLock lock(stateMutex_);
    return removedAtService_;
}

void ItemInternal::markEdited(Edit edit) {
    NIMB::MutexLock lock(stateMutex_);
    markEditedLocked(edit);
}

bool ItemInternal::editedAfter(Edit edit, std::uint64_t builtAt) const {
    NIMB::MutexLock lock(stateMutex_);
    return editedAfterLocked(edit, builtAt);
}

void ItemInternal::editName(std::string value) {
    NIMB::MutexLock lock(stateMutex_);
    nameLocked(std::move(value));
    markEditedLocked(Edit::Name);
}

// Notes the request only; the item's fields and ticks stay as they are.
void ItemInternal::ownRequestOut(std::uint64_t operationId, unsigned fields,
                                 ServiceOrder::Shown shownAs) {
    NIMB::MutexLock lock(stateMutex_);
    historyLocked().order.requestOut(operationId, fields, shownAs);
}

// Notes the request and shows its new name at once. Renaming "a" to "b" hands "a" to the order,
// sets "b" and stamps the name, say with tick 21; `nameFromRecord` then refuses a record built at
// 20.
void ItemInternal::ownRequestOut(std::uint64_t operationId, unsigned fields,
                                 ServiceOrder::Shown shownAs, const std::string& name,
                                 std::uint64_t parentId) {
    NIMB::MutexLock lock(stateMutex_);
    ServiceOrder& order = historyLocked().order;
    order.requestOut(operationId, fields, shownAs);
    // Every field the request sets is edited now, carried or chosen: an answer built before
    // it describes the service before the request, which then sets it.
    if ((fields & ServiceOrder::kName) != 0) {
        if (name_ != name) {
            // Must come before `nameLocked`, which overwrites the only copy of the former name.
            order.othersName(name_);
            nameLocked(name);
        }
        markEditedLocked(Edit::Name);
    }
    // The place is shown by the call's move of the item in the cache, which follows.
    if ((fields & ServiceOrder::kPlace) != 0) {
        if (parentId_ != parentId) {
            // Hands over the parent held until now, while `parentId_` still has it.
            order.othersPlace(parentId_);
        }
        markEditedLocked(Edit::Place);
    }
    if ((fields & ServiceOrder::kKeyValues) != 0) {
        markEditedLocked(Edit::KeyValues);
    }
}

std::size_t ItemInternal::ownRequestsAwaited() const {
    NIMB::MutexLock lock(stateMutex_);
    return history_ ? history_->order.awaitedCount() : 0;
}

bool ItemInternal::ownRequestAwaited(std::uint64_t operationId) const {
    NIMB::MutexLock lock(stateMutex_);
    return history_ && history_->order.awaitsRequest(operationId);
}

bool ItemInternal::ownRequestToldBack(std::uint64_t operationId) {
    // An item without a history has made no requests, so the answer is false and none is created.
    NIMB::MutexLock lock(stateMutex_);
    return history_ && history_->order.toldBack(operationId);
}

void ItemInternal::forgetOwnRequestsAwaited() {
    NIMB::MutexLock lock(stateMutex_);
    if (history_) {
        history_->order.forgetAwaited();
    }
}

void ItemInternal::ownChangeShown(ServiceOrder::Shown kind) {
    NIMB::MutexLock lock(stateMutex_);
    if (history_) {
        history_->order.shown(kind);
    }
}

bool ItemInternal::ownChangeNextShownAs(ServiceOrder::Shown kind) const {
    NIMB::MutexLock lock(stateMutex_);
    return history_ && history_->order.nextShownAs(kind);
}

bool ItemInternal::ownMoveAwaited() const {
    NIMB::MutexLock lock(stateMutex_);
    return history_ && history_->order.awaits(ServiceOrder::kPlace);
}

bool ItemInternal::ownRenameAwaited() const {
    NIMB::MutexLock lock(stateMutex_);
    return history_ && history_->order.awaits(ServiceOrder::kName);
}

bool ItemInternal::ownChangeAwaited() const {
    NIMB::MutexLock lock(stateMutex_);
    // The flags are combined so that one awaited request for the name, the place or the key values
    // is enough.
    return history_ &&
           history_->order.awaits(ServiceOrder::kName | ServiceOrder::kPlace | ServiceOrder::kKeyValues);
}

// Moves the edit history of the item this one replaces, with its ticks and awaited requests, and
// drops the history this item had. If `before` has none, this item is left unchanged.
void ItemInternal::takeOwnChangesFrom(ItemInternal& before) {
    // Without this test the item would report its own name and parent to its history as another
    // client's.
    if (&before == this) {
        return;
    }
    std::unique_ptr<EditHistory> history;
    std::string nameBefore;
    std::uint64_t parentBefore = 0;
    {
        // The two locks are taken one after the other, never nested, so two items taking from each
        // other at once cannot deadlock.
        NIMB::MutexLock lock(before.stateMutex_);
        if (!before.history_) {
            return;
        }
        // Taken, not copied: each change still to come back waits on one item alone, so
        // that its coming back, or its refusal, ends it for good.
        history = std::move(before.history_);
        nameBefore = before.name_;
        parentBefore = before.parentId_;
    }
    NIMB::MutexLock lock(stateMutex_);
    history_ = std::move(history);
    // What the service told is another client's change, taken only where no request of
    // this session made after it sets that field.
    if (!history_->order.othersName(name_)) {
        nameLocked(std::move(nameBefore));
    }
    if (!history_->order.othersPlace(parentId_)) {
        // Set after the name, so a rename above is counted for the parent this item came with.
        parentId_ = parentBefore;
    }
}

// Changes neither name nor parent; the caller applies what the returned value says, for the name
// through `nameAfterRefusal`.
ServiceOrder::Kept ItemInternal::ownRequestRefused(std::uint64_t operationId, unsigned fields,
                                                   const std::string& name,
                                                   std::uint64_t parentId,
                                                   const NIMB::KeyValueMap& keyValues,
                                                   std::uint64_t builtAt) {
    NIMB::MutexLock lock(stateMutex_);
    return historyLocked().order.refused(operationId, fields, name, parentId, keyValues,
                                         builtAt);
}

// Takes a name set by another client unless the order declines it. Once taken it counts as an
// edit, so a record built earlier cannot bring the old name back.
bool ItemInternal::othersName(const std::string& name) {
    NIMB::MutexLock lock(stateMutex_);
    if (history_ && !history_->order.othersName(name)) {
        return false;
    }
    nameLocked(name);
    markEditedLocked(Edit::Name);
    return true;
}

bool ItemInternal::takesOthersKeyValuesLocked(const NIMB::KeyValueMap& values) {
    // The tick passed along is drawn first, so it is lower than the one `markEditedLocked` stamps
    // below. When the order declines, the field's own tick stays untouched.
    if (history_ && !history_->order.othersKeyValues(values, nextEditTick())) {
        return false;
    }
    markEditedLocked(Edit::KeyValues);
    return true;
}

// Going through `editName` stamps a fresh tick, which keeps records built before the refusal from
// replacing the restored name.
void ItemInternal::nameAfterRefusal(std::string name) { editName(std::move(name)); }

// Unlike `othersName`, this only gives the verdict: on true the parent is still the old one and
// the caller has to make the move.
bool ItemInternal::othersPlace(std::uint64_t parentId) {
    NIMB::MutexLock lock(stateMutex_);
    return !history_ || history_->order.othersPlace(parentId);
}

bool ItemInternal::nameFromRecord(std::string value, std::uint64_t builtAt) {
    NIMB::MutexLock lock(stateMutex_);
    // Test and write share one lock, so no edit can slip in between. With the name's tick at 12, a
    // record built at 10 is refused and one built at 12 is taken.
    if (editedAfterLocked(Edit::Name, builtAt)) {
        return false;
    }
    nameLocked(std::move(value));
    return true;
}

bool ItemInternal::parentFromRecord(std::uint64_t parentId, std::uint64_t builtAt) {
    NIMB::MutexLock lock(stateMutex_);
    // Place has its own tick, so one record may have its parent refused and its name accepted.
    if (editedAfterLocked(Edit::Place, builtAt)) {
        return false;
    }
    parentId_ = parentId;
    return true;
}

}  // namespace VTN
