/*
 * Looks up groups by id and fits the slot list to the total.
 */
#include "internal/queries/GroupQueryResult.h"

#include <algorithm>

#include "internal/model/Group.h"

namespace VTN {

bool GroupQueryResult::containsGroup(std::uint64_t id) const {
    return std::any_of(_groups.begin(), _groups.end(),
                       [id](const std::shared_ptr<Group>& group) { return group && group->id() == id; });
}

void GroupQueryResult::initGroups() {
    // With 3 slots and a total of 5, two null pointers are appended.
    _groups.resize(static_cast<std::size_t>(_total));
}

}  // namespace VTN
