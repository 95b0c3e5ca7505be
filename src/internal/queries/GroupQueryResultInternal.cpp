#include "internal/queries/GroupQueryResultInternal.h"

#include <algorithm>
#include <unordered_set>

#include "internal/model/Group.h"

namespace VTN {

namespace {

// Erases `slot` and lowers the total by one. A total already at 0 (more slots than the total
// said) stays at 0 instead of wrapping to the largest count.
void eraseSlot(std::vector<std::shared_ptr<Group>>& groups,
               std::vector<std::shared_ptr<Group>>::iterator slot, std::uint64_t& total) {
    groups.erase(slot);
    if (total > 0) {
        --total;
    }
}

}  // namespace

void GroupQueryResultInternal::addGroup(std::shared_ptr<Group> group, bool counted) {
    if (!group || containsGroup(group->id())) {
        return;
    }
    _groups.push_back(std::move(group));
    if (counted) {
        ++_total;
    }
}

void GroupQueryResultInternal::addGroups(std::uint64_t /*offset*/,
                                         std::vector<std::shared_ptr<Group>> groups) {
    // One index of the ids present, so a large answer fills in linear time; the first group
    // with an id wins, as one containsGroup per group would have it.
    std::unordered_set<std::uint64_t> present;
    present.reserve(_groups.size() + groups.size());
    for (const auto& slot : _groups) {
        if (slot) {
            present.insert(slot->id());
        }
    }
    _groups.reserve(_groups.size() + groups.size());
    for (auto& group : groups) {
        if (group && present.insert(group->id()).second) {
            _groups.push_back(std::move(group));
        }
    }
}

bool GroupQueryResultInternal::removeGroup(std::uint64_t id) {
    const auto slot = std::find_if(_groups.begin(), _groups.end(),
                                   [id](const std::shared_ptr<Group>& g) { return g && g->id() == id; });
    if (slot == _groups.end()) {
        return false;
    }
    eraseSlot(_groups, slot, _total);
    return true;
}

bool GroupQueryResultInternal::removeGroupByName(const std::shared_ptr<Group>& group) {
    if (!group) {
        return false;
    }
    const std::string name = group->name();
    const std::uint64_t parentId = group->parentId();
    const auto slot =
        std::find_if(_groups.begin(), _groups.end(), [&](const std::shared_ptr<Group>& g) {
            return g && g->name() == name && g->parentId() == parentId;
        });
    if (slot == _groups.end()) {
        return false;
    }
    eraseSlot(_groups, slot, _total);
    return true;
}

std::shared_ptr<Group> GroupQueryResultInternal::getGroup(std::uint64_t id) const {
    for (const auto& slot : _groups) {
        if (slot && slot->id() == id) {
            return slot;
        }
    }
    return nullptr;
}

bool GroupQueryResultInternal::isBefore(std::uint64_t position,
                                        const std::shared_ptr<Group>& group) const {
    if (_filter.getGroupOrder() != FilterOrder::Title) {
        return true;
    }
    if (!group || position >= _groups.size() || !_groups[position]) {
        return false;
    }
    // std::string compares as unsigned bytes, a proper prefix first.
    const std::string placed = _groups[position]->name();
    const std::string added = group->name();
    return _filter.getAscending() ? placed > added : placed < added;
}

void GroupQueryResultInternal::addGroup(std::uint64_t /*position*/, std::shared_ptr<Group> group) {
    if (!_filter.matchesQuery(group)) {
        return;
    }
    // Occupied slots are passed over: public groups are never asked to come first.
    for (auto& slot : _groups) {
        if (!slot) {
            slot = std::move(group);
            return;
        }
    }
}

}  // namespace VTN
