#include "internal/items/ServiceOrder.h"

#include <algorithm>
#include <utility>

namespace VTN {

void ServiceOrder::requestOut(std::uint64_t operationId, unsigned fields, Shown shownAs) {
    if (awaited_.size() >= kMostAwaited) {
        awaited_.erase(awaited_.begin());
    }
    awaited_.push_back(Request{operationId, fields, shownAs});
    savesKeyValues_ = savesKeyValues_ || (fields & kKeyValues) != 0;
}

void ServiceOrder::shown(Shown kind) {
    if (awaited_.empty() || awaited_.front().shownAs != kind) {
        return;
    }
    // What was kept of the fields it sets came before it: that is history now.
    const unsigned fields = awaited_.front().fields;
    if (kind != Shown::Data) {
        if (toldBack_.size() >= kMostToldBack) {
            toldBack_.erase(toldBack_.begin());
        }
        toldBack_.push_back(awaited_.front().operationId);
    }
    awaited_.erase(awaited_.begin());
    if ((fields & kName) != 0) {
        nameBefore_.reset();
    }
    if ((fields & kPlace) != 0) {
        parentBefore_.reset();
    }
    if ((fields & kKeyValues) != 0) {
        keyValuesBefore_.reset();
    }
}

bool ServiceOrder::toldBack(std::uint64_t operationId) {
    const auto told = std::find(toldBack_.begin(), toldBack_.end(), operationId);
    if (told == toldBack_.end()) {
        return false;
    }
    toldBack_.erase(told);
    return true;
}

void ServiceOrder::forgetAwaited() {
    awaited_.clear();
    nameBefore_.reset();
    parentBefore_.reset();
    keyValuesBefore_.reset();
}

namespace {

// One field of a refused request. `kept` is what another client's change left of it before
// the earliest request setting it. With a later request setting the field, nothing goes back
// now (that request's edit shows) and it inherits what the service holds; with an earlier one
// still waiting, the snapshot (which shows that earlier edit) is the service's and `kept`
// stays the earlier request's; alone, the field goes back to what was kept, or the snapshot.
template <typename Value>
std::optional<Value> settle(std::optional<Value>& kept, const Value& snapshot, bool earlier,
                            bool later) {
    if (later) {
        if (!earlier && !kept) {
            kept = snapshot;
        }
        return std::nullopt;
    }
    if (earlier) {
        return snapshot;
    }
    std::optional<Value> back = kept ? std::move(kept) : std::optional<Value>(snapshot);
    kept.reset();
    return back;
}

}  // namespace

ServiceOrder::Kept ServiceOrder::refused(std::uint64_t operationId, unsigned fields,
                                         const std::string& name, std::uint64_t parentId,
                                         const NIMB::KeyValueMap& keyValues,
                                         std::uint64_t builtAt) {
    // A request no longer waiting is undone all the same: it was let go from the front (taken
    // for a change of data the ports told, which was another client's, or past the bound),
    // so every request still waiting came after it.
    const auto found = std::find_if(awaited_.begin(), awaited_.end(), [operationId](const Request& request) {
        return request.operationId == operationId;
    });
    unsigned earlier = 0;
    unsigned later = 0;
    for (auto at = awaited_.begin(); at != awaited_.end(); ++at) {
        if (at == found) continue;
        if (found == awaited_.end() || at > found) {
            later |= (at->fields & kNameCarried) != 0 ? at->fields & ~kName : at->fields;
        } else {
            earlier |= at->fields;
        }
    }
    if (found != awaited_.end()) {
        awaited_.erase(found);
    }
    Kept kept;
    // With an earlier request waiting, the snapshot shows its edit: the service holds that
    // once it is through, before anything made after it.
    kept.nameHeld = (earlier & kName) == 0 && nameBefore_ ? *nameBefore_ : name;
    kept.parentHeld = (earlier & kPlace) == 0 && parentBefore_ ? *parentBefore_ : parentId;
    if ((fields & kName) != 0) {
        const bool earlierName = (earlier & kName) != 0;
        const bool laterName = (later & kName) != 0;
        if ((fields & kNameCarried) != 0 && !laterName) {
            // A carried name was no edit of the request's own: the cache shows what came
            // since its snapshot (a listing's answer, say), and only what the others' changes
            // kept goes back (an earlier request keeps that for itself).
            if (!earlierName) {
                kept.name = std::exchange(nameBefore_, std::nullopt);
            }
        } else {
            kept.name = settle(nameBefore_, name, earlierName, laterName);
        }
    }
    if ((fields & kPlace) != 0) {
        kept.parentId = settle(parentBefore_, parentId, (earlier & kPlace) != 0, (later & kPlace) != 0);
    }
    if ((fields & kKeyValues) != 0) {
        const bool laterSave = (later & kKeyValues) != 0;
        if ((earlier & kKeyValues) == 0) {
            // What the service holds before this save: what was told since it was built, else
            // what a refused save before it passed on (its snapshot shows that one's edit),
            // else its snapshot. A later save's snapshot shows this one's edit: it takes that.
            NIMB::KeyValueMap held = keyValuesTold_ && keyValuesTold_->tick > builtAt
                                         ? keyValuesTold_->values
                                         : keyValuesBefore_ ? std::move(*keyValuesBefore_)
                                                            : keyValues;
            keyValuesBefore_.reset();
            if (laterSave) {
                keyValuesBefore_ = std::move(held);
            } else {
                kept.keyValues = std::move(held);
            }
        } else if (!laterSave) {
            // With an earlier save waiting, the snapshot shows it, and what was told came
            // before it.
            kept.keyValues = keyValues;
        }
        kept.keyValuesBack = !laterSave;
    }
    return kept;
}

bool ServiceOrder::othersName(const std::string& name) {
    if (!awaits(kName)) {
        return true;
    }
    nameBefore_ = name;
    return false;
}

bool ServiceOrder::othersPlace(std::uint64_t parentId) {
    if (!awaits(kPlace)) {
        return true;
    }
    parentBefore_ = parentId;
    return false;
}

bool ServiceOrder::othersKeyValues(const NIMB::KeyValueMap& values, std::uint64_t tick) {
    if (savesKeyValues_) {
        keyValuesTold_ = Told{values, tick};
    }
    return !awaits(kKeyValues);
}

bool ServiceOrder::awaits(unsigned field) const {
    return std::any_of(awaited_.begin(), awaited_.end(),
                       [field](const Request& request) { return (request.fields & field) != 0; });
}

bool ServiceOrder::awaitsRequest(std::uint64_t operationId) const {
    return std::any_of(awaited_.begin(), awaited_.end(), [operationId](const Request& request) {
        return request.operationId == operationId;
    });
}

}  // namespace VTN
