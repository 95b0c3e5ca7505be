#include "internal/items/ServiceOrder.h"

#include <algorithm>
#include <utility>

namespace VTN {

void ServiceOrder::requestOut(std::uint64_t operationId, unsigned fields, Shown shownAs) {
    if (awaited_.size() >= kMostAwaited) {
        awaited_.pop_front();
        release();
    }
    awaited_.push_back(Request{operationId, fields, shownAs});
}

void ServiceOrder::shown(Shown kind) {
    if (awaited_.empty() || awaited_.front().shownAs != kind) {
        return;
    }
    awaited_.pop_front();
    // The request was made after what was kept: that is history now.
    release();
}

ServiceOrder::Kept ServiceOrder::refused(std::uint64_t operationId, unsigned fields,
                                         const std::string& name, std::uint64_t parentId) {
    // A request never recorded (let go past the bound, say) is undone all the same.
    const auto found = std::find_if(awaited_.begin(), awaited_.end(), [operationId](const Request& request) {
        return request.operationId == operationId;
    });
    if (found != awaited_.end()) {
        awaited_.erase(found);
    }
    if ((fields & kName) != 0 && !nameBefore_) {
        nameBefore_ = name;
    }
    if ((fields & kPlace) != 0 && !parentBefore_) {
        parentBefore_ = parentId;
    }
    Kept kept = release();
    kept.keyValuesBack = (fields & kKeyValues) != 0 && !awaits(kKeyValues);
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

bool ServiceOrder::awaits(unsigned field) const {
    return std::any_of(awaited_.begin(), awaited_.end(),
                       [field](const Request& request) { return (request.fields & field) != 0; });
}

ServiceOrder::Kept ServiceOrder::release() {
    Kept kept;
    if (nameBefore_ && !awaits(kName)) {
        kept.name = std::move(nameBefore_);
        nameBefore_.reset();
    }
    if (parentBefore_ && !awaits(kPlace)) {
        kept.parentId = parentBefore_;
        parentBefore_.reset();
    }
    return kept;
}

}  // namespace VTN
