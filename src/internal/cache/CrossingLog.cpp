/*
 * Keeps per-item records of edits, stamped with edit-clock ticks, and looks them up against the
 * tick at which a request was built. Most notes end in forgetAnswered, which drops what no
 * outstanding request or running merge can still need, so pointers got from an earlier lookup
 * should not be held across a note. Arrivals have two linked stores: a slot list with an index per
 * container, and the queue answered_, whose entries end an arrival once their tick is old enough.
 * A cache that replaces another takes the records over through takeCarried.
 */
#include "internal/cache/CrossingLog.h"

#include <algorithm>
#include <utility>

#include "internal/cache/ChangeManager.h"
#include "internal/items/ItemInternal.h"

namespace VTN {

// Without requestsOut_ there is no bound to compare with, so nothing is dropped. removed_ and
// wentWith_ are left out on purpose, since pushed changes read them whatever requests are out.
void CrossingLog::forgetAnswered() {
    if (requestsOut_ == nullptr) {
        return;
    }
    // The clock first: a request built from here on is built no earlier than it.
    const std::uint64_t now = ItemInternal::editClock();
    // The bound never passes the clock read above, so a record noted at a later tick survives
    // whatever builtAt gives.
    const std::uint64_t oldest = std::min(requestsOut_->builtAt(), now);
    refusedMoves_.forgetUpTo(oldest);
    movedElsewhere_.forgetUpTo(oldest);
    renamedElsewhere_.forgetUpTo(oldest);
    savedElsewhere_.forgetUpTo(oldest);
    refusedRenames_.forgetUpTo(oldest);
    newDocuments_.forgetUpTo(oldest);
    // A load being merged is no longer among the requests out, yet it still reads arrivals, so the
    // smallest tick in merging_ holds them back. With oldest at 40 and a merge of a load built at
    // 25, an arrival answered at 20 goes, while one answered at 30 waits for mergeEnds.
    const std::uint64_t oldestLoad = merging_.empty() ? oldest : std::min(oldest, *merging_.begin());
    while (!answered_.empty() && answered_.front().tick <= oldestLoad) {
        // Copied, because pop_front destroys the element that a reference would point to.
        const Answered done = answered_.front();
        answered_.pop_front();
        endArrival(done.containerId, done.item, done.tick, false);
    }
}

// Erases through the iterator to remove one entry only: two loads may share a tick, and erasing by
// value would end the hold of both.
void CrossingLog::mergeEnds(std::uint64_t builtAt) {
    const auto merged = merging_.find(builtAt);
    if (merged != merging_.end()) {
        merging_.erase(merged);
    }
    forgetAnswered();
}

void CrossingLog::left(const ItemInternal& item, std::uint64_t containerId) {
    // The tick 0 is not compared, because anyTick is set.
    endArrival(containerId, &item, 0, true);
}

// The item pointer serves only as a lookup key and is never dereferenced, since an entry of
// answered_ may outlive its item.
void CrossingLog::endArrival(std::uint64_t containerId, const ItemInternal* item,
                             std::uint64_t answeredAt, bool anyTick) {
    const auto arrived = arrivals_.find(containerId);
    if (arrived == arrivals_.end()) {
        return;
    }
    Arrivals& arrivals = arrived->second;
    const auto latest = arrivals.latest.find(item);
    if (latest == arrivals.latest.end()) {
        return;
    }
    Arrival& entry = arrivals.inOrder[latest->second];
    if (!anyTick && entry.answeredAt != answeredAt) {
        return;  // it arrived again since: that arrival is still to be answered or forgotten
    }
    // The slot is emptied but not erased: erasing it would shift the later slots and make the
    // indexes in latest wrong. The compaction in arrived reclaims it.
    entry.item.reset();
    arrivals.latest.erase(latest);
    if (arrivals.latest.empty()) {
        arrivals_.erase(arrived);
    }
}

void CrossingLog::restoreAsked(std::uint64_t id) {
    // The entry is made even when nothing is set aside below. A second restore asked while one is
    // out adds to the same entry.
    SetAside& setAside = restoring_[id];
    if (removed_.after(id, 0) != nullptr) {
        setAside.removed = true;
        removed_.forget(id);
    }
    wentWith_.forgetIf([id, &setAside](std::uint64_t item, const WentWith& went) {
        // Items whose container was already given back keep their record, as do those that went
        // with another container.
        if (went.container != id || went.restored) {
            return false;
        }
        setAside.wentWith.push_back(item);
        return true;
    });
}

// Takes the entry out, so a second call for the same id returns an empty SetAside. Nothing is put
// back here: the caller does that from the returned value.
CrossingLog::SetAside CrossingLog::restoreAnswered(std::uint64_t id) {
    SetAside setAside;
    if (auto found = restoring_.extract(id)) {
        setAside = std::move(found.mapped());
    }
    return setAside;
}

void CrossingLog::moveRefused(std::uint64_t id, std::uint64_t tick, std::uint64_t destination,
                              std::uint64_t parentId) {
    // The tick is also stored inside the record, because parentAtService has to order a refusal
    // against another client's move.
    refusedMoves_.remember(id, tick, {destination, parentId, tick});
    forgetAnswered();
}

void CrossingLog::movedElsewhere(std::uint64_t id, std::uint64_t tick, std::uint64_t destination,
                                 bool beforeOwn) {
    movedElsewhere_.remember(id, tick, {destination, tick, beforeOwn});
    forgetAnswered();
}

void CrossingLog::renamedElsewhere(std::uint64_t id, std::uint64_t tick, std::string name) {
    renamedElsewhere_.remember(id, tick, RenamedElsewhere{std::move(name)});
    forgetAnswered();
}

void CrossingLog::keyValuesSavedElsewhere(std::uint64_t id, std::uint64_t tick,
                                          NIMB::KeyValueMap values) {
    savedElsewhere_.remember(id, tick, SavedElsewhere{std::move(values)});
    forgetAnswered();
}

void CrossingLog::ownMoveCarriedOut(std::uint64_t id, std::uint64_t tick,
                                    std::uint64_t destination) {
    const MovedElsewhere* moved = movedElsewhere_.after(id, 0);
    // Only a move known to precede this session's own is overwritten. If another client's move
    // into 7 was noted with beforeOwn and the own move into 9 is answered at 12, the record
    // becomes 9 at 12. With beforeOwn false, the other client's move stands.
    if (moved != nullptr && moved->beforeOwn) {
        movedElsewhere_.remember(id, tick, {destination, tick, false});
        forgetAnswered();
    }
}

std::uint64_t CrossingLog::parentAtService(std::uint64_t id, std::uint64_t named,
                                           std::uint64_t builtAt) const {
    const RefusedMove* refused = refusedMoves_.after(id, builtAt);
    const MovedElsewhere* moved = movedElsewhere_.after(id, builtAt);
    // Replaces a place only when it is the very destination that was refused: with a refusal of 5
    // that left the item in 3, 5 becomes 3 and 8 stays 8.
    const auto followRefusal = [refused](std::uint64_t place) {
        return refused != nullptr && refused->destination == place ? refused->parentId : place;
    };
    if (moved == nullptr) {
        return followRefusal(named);
    }
    // Oldest first: a move refused after the other client's move was refused from where that
    // move left the item.
    if (refused != nullptr && refused->tick > moved->tick) {
        return followRefusal(moved->destination);
    }
    // The other client's move is the later of the two, or shares the refusal's tick, so the named
    // container and the refusal no longer matter.
    return moved->destination;
}

void CrossingLog::renameRefused(std::uint64_t id, std::uint64_t tick, std::string refused,
                                std::string nameBack) {
    refusedRenames_.remember(id, tick, {std::move(refused), std::move(nameBack)});
    forgetAnswered();
}

std::string CrossingLog::nameNamed(std::uint64_t id, const std::string& named,
                                   std::uint64_t builtAt) const {
    const RefusedRename* refused = refusedRenames_.after(id, builtAt);
    // A request naming anything but the refused name keeps its own name.
    return refused != nullptr && refused->refused == named ? refused->nameBack : named;
}

void CrossingLog::newDocumentMade(std::uint64_t heldId, std::uint64_t tick, std::uint64_t newId,
                                  std::uint64_t creationBuiltAt) {
    newDocuments_.remember(heldId, tick, {newId, creationBuiltAt});
    forgetAnswered();
}

std::uint64_t CrossingLog::documentMeant(std::uint64_t id, std::uint64_t builtAt) const {
    const NewDocument* made = newDocuments_.after(id, builtAt);
    // Both ends of the window count. For a creation built at 10 and answered at 20, a save built
    // at 15 means the new document, while one built at 8 or 25 keeps the id it named.
    return made != nullptr && builtAt >= made->creationBuiltAt ? made->id : id;
}

// stillHere runs while the list is being walked, so it must not change this container's arrivals.
void CrossingLog::arrived(std::uint64_t containerId, const std::shared_ptr<ItemInternal>& item,
                          const StillHere& stillHere) {
    Arrivals& arrived = arrivals_[containerId];
    if (arrived.inOrder.size() == arrived.inOrder.capacity()) {
        // Looked through only when the list is full, and left at most half full: each entry
        // is looked at a bounded number of times per arrival noted.
        std::size_t kept = 0;
        arrived.latest.clear();
        for (Arrival& entry : arrived.inOrder) {
            const auto held = entry.item.lock();
            if (held == nullptr || !stillHere(held)) {
                continue;
            }
            // Indexes are rebuilt because survivors slide forward. kept never passes the slot
            // being read, so no unread entry is overwritten.
            arrived.latest[held.get()] = kept;
            if (&arrived.inOrder[kept] != &entry) {
                arrived.inOrder[kept] = std::move(entry);
            }
            ++kept;
        }
        arrived.inOrder.resize(kept);
        // resize leaves the capacity alone, so the room is judged against the old one. With
        // capacity 8, keeping 5 reserves 16, while keeping 4 leaves four free slots and reserves
        // nothing.
        if (kept * 2 > arrived.inOrder.capacity()) {
            arrived.inOrder.reserve(2 * arrived.inOrder.capacity());
        }
    }
    // The index is the slot that push_back fills below, so nothing may be added to inOrder in
    // between.
    const auto [latest, first] = arrived.latest.try_emplace(item.get(), arrived.inOrder.size());
    if (!first) {
        // It came before (or another item lived at that address): that arrival is over.
        arrived.inOrder[latest->second].item.reset();
        latest->second = arrived.inOrder.size();
    }
    arrived.inOrder.push_back(Arrival{item, kNotAnswered});
}

void CrossingLog::arrivalAnswered(const ItemInternal& item, std::uint64_t containerId,
                                  std::uint64_t tick) {
    const auto arrived = arrivals_.find(containerId);
    if (arrived == arrivals_.end()) {
        return;
    }
    const auto latest = arrived->second.latest.find(&item);
    if (latest == arrived->second.latest.end()) {
        return;
    }
    Arrival& entry = arrived->second.inOrder[latest->second];
    // A new item may have the address of a dead one. The weak pointer then locks to null, and the
    // old arrival is not marked as answered.
    if (entry.item.lock().get() == &item) {
        entry.answeredAt = tick;
        // A log no session wired keeps its arrivals until a listing takes them.
        if (requestsOut_ != nullptr) {
            // Must carry the same tick as the entry, or endArrival will not match it. Ticks must
            // not decrease from call to call, because forgetAnswered stops at the first entry that
            // is too new. That call may end this arrival at once.
            answered_.push_back(Answered{tick, containerId, &item});
            forgetAnswered();
        }
    }
}

std::vector<std::shared_ptr<ItemInternal>> CrossingLog::takeArrivals(std::uint64_t containerId,
                                                                     std::uint64_t builtAt) {
    std::vector<std::shared_ptr<ItemInternal>> taken;
    const auto arrived = arrivals_.find(containerId);
    if (arrived == arrivals_.end()) {
        return taken;
    }
    // What this answer read after stays for the container's other listings (of other
    // filters), whose loads may be read before those changes too; what it read before goes.
    Arrivals kept;
    for (Arrival& entry : arrived->second.inOrder) {
        auto item = entry.item.lock();
        // kNotAnswered is the largest value, so an unanswered arrival passes this test. For a load
        // built at 30, an arrival answered at 25 is dropped, while one answered at 35 is both
        // returned and kept.
        if (item == nullptr || entry.answeredAt <= builtAt) {
            continue;
        }
        taken.push_back(item);
        kept.latest[item.get()] = kept.inOrder.size();
        kept.inOrder.push_back(std::move(entry));
    }
    if (kept.inOrder.empty()) {
        arrivals_.erase(arrived);
    } else {
        arrived->second = std::move(kept);
    }
    return taken;
}

// Arrivals need no change here, as they are found by the item's address and not by its id.
void CrossingLog::itemRekeyed(std::uint64_t oldId, std::uint64_t newId) {
    if (auto removal = removing_.extract(oldId)) {
        removal.key() = newId;
        removing_.insert(std::move(removal));
    }
}

void CrossingLog::containerRekeyed(std::uint64_t oldId, std::uint64_t newId) {
    if (auto arrived = arrivals_.extract(oldId)) {
        arrived.key() = newId;
        arrivals_.insert(std::move(arrived));
    }
}

// An item may appear once for each container that still holds an arrival of it, and the order of
// the containers is unspecified.
std::vector<std::shared_ptr<ItemInternal>> CrossingLog::arrivedItems() const {
    std::vector<std::shared_ptr<ItemInternal>> items;
    for (const auto& [containerId, arrivals] : arrivals_) {
        for (const Arrival& entry : arrivals.inOrder) {
            if (auto item = entry.item.lock()) {
                items.push_back(std::move(item));
            }
        }
    }
    return items;
}

void CrossingLog::takeCarried(Carried carried) {
    // Merged, where the other records are replaced: removals already noted in this log stay, and
    // win over a carried entry with the same id. Anything else noted here before this call is
    // lost, apart from merging_ and requestsOut_, which are not carried.
    removing_.insert(carried.removing.begin(), carried.removing.end());
    removed_ = std::move(carried.removed);
    wentWith_ = std::move(carried.wentWith);
    restoring_ = std::move(carried.restoring);
    arrivals_ = std::move(carried.arrivals);
    answered_ = std::move(carried.answered);
    refusedMoves_ = std::move(carried.refusedMoves);
    movedElsewhere_ = std::move(carried.movedElsewhere);
    renamedElsewhere_ = std::move(carried.renamedElsewhere);
    savedElsewhere_ = std::move(carried.savedElsewhere);
    refusedRenames_ = std::move(carried.refusedRenames);
    newDocuments_ = std::move(carried.newDocuments);
    forgetAnswered();
}

CrossingLog::Sizes CrossingLog::sizes() const {
    Sizes sizes;
    sizes.removing = removing_.size();
    sizes.removed = removed_.size();
    sizes.removedHolding =
        removed_.countIf([](const Removed& removed) { return removed.heldBefore != nullptr; });
    sizes.wentWith = wentWith_.size();
    sizes.refusedMoves = refusedMoves_.size();
    sizes.movedElsewhere = movedElsewhere_.size();
    sizes.renamedElsewhere = renamedElsewhere_.size();
    sizes.savedElsewhere = savedElsewhere_.size();
    sizes.refusedRenames = refusedRenames_.size();
    sizes.newDocuments = newDocuments_.size();
    for (const auto& entry : arrivals_) {
        // Counts latest, since inOrder also holds emptied slots.
        sizes.arrivals += entry.second.latest.size();
    }
    sizes.arrivalsAnswered = answered_.size();
    sizes.restoring = restoring_.size();
    sizes.merging = merging_.size();
    return sizes;
}

}  // namespace VTN
