#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "containers/FlatHashMap.h"
#include "internal/cache/RecentByItem.h"
#include "records/KeyValues.h"

namespace VTN {

class ItemInternal;
class OldestRequestOut;

// What the cache keeps of the edits that an answer may cross on its way: an answer describes
// the service as it was when its request was built (ItemInternal::editClock), and whatever
// this log says happened to an item after that tick is newer than the answer. The one
// question each record answers is "was this changed after the request that carried this answer
// was built?", and what the request should have named instead.
//
// A refusal or a new document is kept while an answer to a request built before it may still
// arrive: once the oldest request out was built after it (`readAgainst`), it goes, as records
// come and as answers are merged. What the service removed is read by pushed changes too,
// which may tell of such an item whatever requests are out (a change made before the removal
// and told after its answer, or one about what the container held): those records are
// bounded instead (RecentByItem: the older half forgotten when full), as is every record of a
// log no session wired. A container's arrivals go with the container.
//
// Not synchronised: the directory cache calls it under its item lock.
class CrossingLog {
public:
    static constexpr std::size_t kRemembered = 1 << 12;
    static constexpr std::uint64_t kNotAnswered = ~std::uint64_t(0);

    // A container's arrivals in the order they came, and where each item's latest one is.
    struct Arrival {
        std::weak_ptr<ItemInternal> item;
        std::uint64_t answeredAt = kNotAnswered;
    };
    struct Arrivals {
        std::vector<Arrival> inOrder;
        // Flat: every creation in a burst notes its arrival here, on the caller's thread.
        NIMB::FlatHashMap<const ItemInternal*, std::size_t> latest;
    };
    // The arrivals answered, in the order of their answers' ticks (which only grow).
    struct Answered {
        std::uint64_t tick = 0;
        std::uint64_t containerId = 0;
        const ItemInternal* item = nullptr;
    };

    // The session's requests out: what no answer still to come is read against goes.
    void readAgainst(std::shared_ptr<const OldestRequestOut> requestsOut) {
        requestsOut_ = std::move(requestsOut);
        forgetAnswered();
    }
    // Lets go of the records that every request out, and every request built from now on, was
    // built after: no answer can cross them any more. Costs the records let go.
    void forgetAnswered();

    // Removals of this session that are out, each with the tick it was asked at: the item
    // stays cached until the answer, but no longer stands for its name, and no listing the
    // cache keeps lists it. A removal may be asked while another of the item is out (a restore
    // between them): each is its own record, the earliest answered first (the service carries
    // out one session's requests about an item in the order they went), so what was edited
    // after the earlier asked (a move into the container) outlives its answer, and the later
    // one is still out after it.
    void removalOut(std::uint64_t id, std::uint64_t tick) { removing_[id].push_back(tick); }
    // The earliest removal of the item that is out was answered (carried out, or refused).
    void removalAnswered(std::uint64_t id) {
        const auto found = removing_.find(id);
        if (found == removing_.end()) {
            return;
        }
        found->second.erase(found->second.begin());
        if (found->second.empty()) {
            removing_.erase(found);
        }
    }
    // The item is gone or back whatever removals of it are out: none is read as out any more.
    void removalOver(std::uint64_t id) { removing_.erase(id); }
    bool isRemovalOut(std::uint64_t id) const { return removing_.count(id) != 0; }
    // Whether the removal of the item asked at `askedAt` is out.
    bool isRemovalOut(std::uint64_t id, std::uint64_t askedAt) const {
        const auto found = removing_.find(id);
        return found != removing_.end() &&
               std::find(found->second.begin(), found->second.end(), askedAt) != found->second.end();
    }
    // When the earliest removal that is out was asked for; 0 when none is.
    std::uint64_t removalAskedAt(std::uint64_t id) const {
        const auto found = removing_.find(id);
        return found == removing_.end() ? 0 : found->second.front();
    }

    // The service removed the item (answered, or pushed) at `tick`: an answer asked for
    // before then lists the item as the service held it then. `askedHereAt`: when this
    // session asked for that removal (0: another client's, told by a push).
    // `heldBefore`: the item as the cache held it, when one of this session's changes of it
    // was still to be told by the ports (a restore told before that change hands it on; told
    // or refused first, it waits there no more: DirectoryCache::ownChangeShown). The
    // same removal noted again without the item (the item left the listings of the container
    // it was moving from too) keeps the one noted first.
    void removedAtService(std::uint64_t id, std::uint64_t tick, std::uint64_t askedHereAt = 0,
                          std::shared_ptr<ItemInternal> heldBefore = nullptr) {
        if (heldBefore == nullptr) {
            heldBefore = heldBeforeRemoval(id);
        }
        removed_.remember(id, tick, Removed{askedHereAt, std::move(heldBefore)});
    }
    // The item the removal took out of the cache while a change of this session was still to
    // be told (none when no removal is remembered, or none was).
    std::shared_ptr<ItemInternal> heldBeforeRemoval(std::uint64_t id) const {
        const Removed* removed = removed_.after(id, 0);
        return removed != nullptr ? removed->heldBefore : nullptr;
    }
    bool removedAfter(std::uint64_t id, std::uint64_t builtAt) const {
        return removed_.after(id, builtAt) != nullptr;
    }
    // Whether the service's removal of the item remembered last was this session's own.
    bool removedByThisSession(std::uint64_t id) const {
        const Removed* removed = removed_.after(id, 0);
        return removed != nullptr && removed->askedHereAt != 0;
    }
    // Whether a removal of the item that a request built at `builtAt` did not follow was
    // answered or pushed since: one this session asked for before the request went first at
    // the service, any other may have come after the request there.
    bool removalCrossed(std::uint64_t id, std::uint64_t builtAt) const {
        const Removed* removed = removed_.after(id, builtAt);
        return removed != nullptr && (removed->askedHereAt == 0 || removed->askedHereAt > builtAt);
    }
    // The service holds the container again (a restore, this session's or another
    // client's), and what went with it: `setAside` lists what the restore's call set aside,
    // remembered again at `tick`. No answer is read against their removal any more, but the
    // session still knows what went with it and is not cached until listed again: another
    // client's removal of such an item is heard.
    void restoredAtService(std::uint64_t id, const std::vector<std::uint64_t>& setAside = {},
                           std::uint64_t tick = 0) {
        removed_.forget(id);
        wentWith_.editEach([id](std::uint64_t, WentWith& went) {
            if (went.container == id) went.restored = true;
        });
        for (const std::uint64_t item : setAside) {
            wentWith_.remember(item, tick, WentWith{id, true});
        }
    }
    // A restore of the container was asked for: from now on the cache shows the container
    // and what went with it again, so their removal records are set aside until the
    // restore's answer says whether the service holds them again.
    struct SetAside {
        bool removed = false;               // the container's own removal
        std::vector<std::uint64_t> wentWith;  // what went with it
    };
    void restoreAsked(std::uint64_t id);
    // The restore's answer came: what its call set aside, which a refusal puts back.
    SetAside restoreAnswered(std::uint64_t id);
    // The item lay in a container the service removed, and the cache let it go with it. The
    // service may still let another client move it out, or remove it, and tells of that.
    // `container`: the removed one it went with, when known (0 when not).
    void wentWithContainer(std::uint64_t id, std::uint64_t tick, std::uint64_t container = 0) {
        wentWith_.remember(id, tick, WentWith{container});
    }
    bool wentWithContainer(std::uint64_t id) const {
        const WentWith* went = wentWith_.after(id, 0);
        return went != nullptr && !went->restored;
    }
    // The container the service removed, and has not given back, that `containerId` is or
    // went with (0: none known): what the service moved into `containerId` before that
    // removal went with it too.
    std::uint64_t removedWith(std::uint64_t containerId) const {
        if (removed_.after(containerId, 0) != nullptr) {
            return containerId;
        }
        const WentWith* went = wentWith_.after(containerId, 0);
        return went != nullptr && !went->restored ? went->container : 0;
    }
    // Whether the cache let the item go with a removed container, restored since or not, or
    // being restored: a restore that is out sets the item's record aside until its answer.
    bool letGoWithContainer(std::uint64_t id) const {
        if (wentWith_.after(id, 0) != nullptr) {
            return true;
        }
        return std::any_of(restoring_.begin(), restoring_.end(), [id](const auto& restore) {
            const std::vector<std::uint64_t>& setAside = restore.second.wentWith;
            return std::find(setAside.begin(), setAside.end(), id) != setAside.end();
        });
    }
    // Whether the service took the item, which an answer to a request built at `builtAt`
    // places in `containerId`, away after that request was built: it removed the item, or
    // the container (which took with it what lay inside, as far as the cache knew).
    bool goneAfter(std::uint64_t id, std::uint64_t containerId, std::uint64_t builtAt) const {
        return takenAfter(id, builtAt) || takenAfter(containerId, builtAt);
    }
    // Whether the service took the item away (itself, or with a container it lay in) after a
    // request built at `builtAt` was built, and has not given it back since.
    bool takenAfter(std::uint64_t id, std::uint64_t builtAt) const {
        const WentWith* went = wentWith_.after(id, builtAt);
        return removed_.after(id, builtAt) != nullptr || (went != nullptr && !went->restored);
    }

    // A move of the item into `destination` was refused at `tick` and it stayed in
    // `parentId`: a request built before then that names `destination` goes with `parentId`.
    void moveRefused(std::uint64_t id, std::uint64_t tick, std::uint64_t destination,
                     std::uint64_t parentId);
    // Another client moved the item into `destination`, told at `tick`: the service made the
    // move before every request of this session about the item not sent yet. `beforeOwn`:
    // told while a request of this session setting the item's place waited to come back on
    // the push ports, so made before that one too, whose outcome then says where the item is.
    void movedElsewhere(std::uint64_t id, std::uint64_t tick, std::uint64_t destination,
                        bool beforeOwn);
    // Another client renamed the item to `name`, told at `tick`, and the cache took the name
    // (or did not hold the item); or the service took this session's rename of an item the
    // cache did not hold (answered, or told back, after a clearing): a listing built before then, whose record names the item as
    // it was, names it so, also when its answer lands in a cache that held no item of that id
    // when the rename came (never listed, or let go by a clearing).
    void renamedElsewhere(std::uint64_t id, std::uint64_t tick, std::string name);
    // The name the latest such rename told after a request built at `builtAt` gave; none when
    // no rename was told since.
    const std::string* nameTold(std::uint64_t id, std::uint64_t builtAt) const {
        const RenamedElsewhere* renamed = renamedElsewhere_.after(id, builtAt);
        return renamed != nullptr ? &renamed->name : nullptr;
    }
    // Whether the latest move of the item told since `since` was another client's into
    // `destination`, made before every request of this session not back on the ports then.
    bool movedInElsewhere(std::uint64_t id, std::uint64_t destination, std::uint64_t since) const {
        const MovedElsewhere* moved = movedElsewhere_.after(id, since);
        return moved != nullptr && moved->destination == destination && !moved->beforeOwn;
    }
    // Another client saved the document's key values, `values`, told at `tick`, and the cache
    // took them (or did not hold the document); or this session's save of a document the
    // cache did not hold was answered: a listing built before then, whose record
    // holds them as they were, holds these, whichever cache its answer lands in.
    void keyValuesSavedElsewhere(std::uint64_t id, std::uint64_t tick, NIMB::KeyValueMap values);
    // The key values the latest such save told after a request built at `builtAt` gave; none
    // when no save was told since.
    const NIMB::KeyValueMap* keyValuesTold(std::uint64_t id, std::uint64_t builtAt) const {
        const SavedElsewhere* saved = savedElsewhere_.after(id, builtAt);
        return saved != nullptr ? &saved->keyValues : nullptr;
    }
    // A move of this session into `destination` was carried out, answered at `tick`: over
    // another client's move made before it, the item is where this one put it.
    void ownMoveCarriedOut(std::uint64_t id, std::uint64_t tick, std::uint64_t destination);
    // The container a request built at `builtAt`, naming the item in `named`, finds it in at
    // the service when it goes now: `named`, as the refusals and the other clients' moves told
    // since left it, each in its turn.
    std::uint64_t parentAtService(std::uint64_t id, std::uint64_t named,
                                  std::uint64_t builtAt) const;
    // A rename of the item to `refused` was refused at `tick` and it is `nameBack` again.
    void renameRefused(std::uint64_t id, std::uint64_t tick, std::string refused,
                       std::string nameBack);
    std::string nameNamed(std::uint64_t id, const std::string& named, std::uint64_t builtAt) const;
    // A creation under the name of `heldId`, built at `creationBuiltAt`, made the new
    // document `newId` (answered at `tick`): a save through `heldId` built while it was out
    // means the new document.
    void newDocumentMade(std::uint64_t heldId, std::uint64_t tick, std::uint64_t newId,
                         std::uint64_t creationBuiltAt);
    std::uint64_t documentMeant(std::uint64_t id, std::uint64_t builtAt) const;

    // Items this session moved or made into a container, by container, in the order they
    // came. The container's first listing may be read by the service before
    // such a change reaches it; a load built before the change was answered may lack the item.
    // `stillHere` says whether an item noted earlier is still the cache's: entries of items
    // gone are dropped before the container's list grows, so noting one costs the same however
    // many came before.
    using StillHere = std::function<bool(const std::shared_ptr<ItemInternal>&)>;
    void arrived(std::uint64_t containerId, const std::shared_ptr<ItemInternal>& item,
                 const StillHere& stillHere);
    // The change that brought the item to where it lies was answered at `tick`. The arrival
    // goes once no request built before then is out (`forgetAnswered`): every load from then
    // on reads the container after the change.
    void arrivalAnswered(const ItemInternal& item, std::uint64_t containerId, std::uint64_t tick);
    // The item left the container (moved on, moved back after a refusal, removed): its arrival
    // there is over.
    void left(const ItemInternal& item, std::uint64_t containerId);
    // The answer to a load built at `builtAt` is being merged (its request's record is taken
    // first): the arrivals answered after then stay until it is.
    void mergeBegins(std::uint64_t builtAt) { merging_.insert(builtAt); }
    void mergeEnds(std::uint64_t builtAt);
    // The container's arrivals answered after a load built at `builtAt` (or not yet), which a
    // whole first page of it lists whatever the answer says. Those stay for the container's
    // listings of other filters; the arrivals the load was read after go.
    std::vector<std::shared_ptr<ItemInternal>> takeArrivals(std::uint64_t containerId,
                                                            std::uint64_t builtAt);

    // The service gave the item its id.
    void itemRekeyed(std::uint64_t oldId, std::uint64_t newId);
    void containerRekeyed(std::uint64_t oldId, std::uint64_t newId);
    // The container is gone: nothing arrives in it any more.
    void forgetContainer(std::uint64_t id) { arrivals_.erase(id); }

    // What a cache that replaces this one (a clearing) must still know: the removals out,
    // what the service removed (a handle kept from before names such an item by its id) and
    // what restores out set aside; the arrivals, which answers still out may not list; and the
    // refusals, other clients' moves and new documents that requests still waiting follow.
    struct WentWith {
        std::uint64_t container = 0;
        bool restored = false;  // the service holds the container again
    };
    struct RefusedMove {
        std::uint64_t destination = 0;
        std::uint64_t parentId = 0;
        std::uint64_t tick = 0;
    };
    struct MovedElsewhere {
        std::uint64_t destination = 0;
        std::uint64_t tick = 0;
        bool beforeOwn = false;
    };
    struct RefusedRename {
        std::string refused;
        std::string nameBack;
    };
    struct RenamedElsewhere {
        std::string name;
    };
    struct SavedElsewhere {
        NIMB::KeyValueMap keyValues;
    };
    struct NewDocument {
        std::uint64_t id = 0;
        std::uint64_t creationBuiltAt = 0;
    };
    struct Removed {
        std::uint64_t askedHereAt = 0;
        std::shared_ptr<ItemInternal> heldBefore;
    };
    struct Carried {
        std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> removing;
        RecentByItem<Removed> removed{kRemembered};
        RecentByItem<WentWith> wentWith{kRemembered};
        std::unordered_map<std::uint64_t, SetAside> restoring;
        std::unordered_map<std::uint64_t, Arrivals> arrivals;
        std::deque<Answered> answered;
        RecentByItem<RefusedMove> refusedMoves{kRemembered};
        RecentByItem<MovedElsewhere> movedElsewhere{kRemembered};
        RecentByItem<RenamedElsewhere> renamedElsewhere{kRemembered};
        RecentByItem<SavedElsewhere> savedElsewhere{kRemembered};
        RecentByItem<RefusedRename> refusedRenames{kRemembered};
        RecentByItem<NewDocument> newDocuments{kRemembered};
    };
    Carried carried() const {
        return Carried{removing_,         removed_,        wentWith_,       restoring_,
                       arrivals_,         answered_,       refusedMoves_,   movedElsewhere_,
                       renamedElsewhere_, savedElsewhere_, refusedRenames_, newDocuments_};
    }
    // The items whose arrivals `carried` holds, that are still alive.
    std::vector<std::shared_ptr<ItemInternal>> arrivedItems() const;
    // The items of the carried arrivals are this log's cache's from now on (the same objects).
    void takeCarried(Carried carried);

    struct Sizes {
        std::size_t removing = 0;
        std::size_t removed = 0;  // removals at the service
        std::size_t removedHolding = 0;  // of those, the ones that hold the item they removed
        std::size_t wentWith = 0;  // items gone with a removed container
        std::size_t refusedMoves = 0;
        std::size_t movedElsewhere = 0;
        std::size_t renamedElsewhere = 0;
        std::size_t savedElsewhere = 0;
        std::size_t refusedRenames = 0;
        std::size_t newDocuments = 0;
        std::size_t arrivals = 0;  // items arrived, over every container
        std::size_t arrivalsAnswered = 0;
        std::size_t restoring = 0;
        std::size_t merging = 0;
    };
    Sizes sizes() const;

private:
    std::shared_ptr<const OldestRequestOut> requestsOut_;
    // Each item's removals out, by the tick each was asked at, in the order asked.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> removing_;
    RecentByItem<Removed> removed_{kRemembered};
    RecentByItem<WentWith> wentWith_{kRemembered};
    RecentByItem<RefusedMove> refusedMoves_{kRemembered};
    RecentByItem<MovedElsewhere> movedElsewhere_{kRemembered};
    RecentByItem<RenamedElsewhere> renamedElsewhere_{kRemembered};
    RecentByItem<SavedElsewhere> savedElsewhere_{kRemembered};
    RecentByItem<RefusedRename> refusedRenames_{kRemembered};
    RecentByItem<NewDocument> newDocuments_{kRemembered};

    std::unordered_map<std::uint64_t, Arrivals> arrivals_;
    std::deque<Answered> answered_;
    std::unordered_map<std::uint64_t, SetAside> restoring_;
    std::multiset<std::uint64_t> merging_;
    // Ends the item's latest arrival in the container, if its entry is `answeredAt` (any when
    // `anyTick`), and the container's record once it holds no arrival.
    void endArrival(std::uint64_t containerId, const ItemInternal* item, std::uint64_t answeredAt,
                    bool anyTick);
};

}  // namespace VTN
