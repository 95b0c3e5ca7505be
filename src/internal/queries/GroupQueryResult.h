#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/queries/GroupFilter.h"
#include "internal/queries/PageList.h"

namespace VTN {

class Group;

// What one group search returned: a list of slots, each holding a group or empty, the total
// count the result stands for, and the pages loaded so far.
//
// Callers synchronise: a result is filled on the thread that handles the search answer
// before anyone else sees it, and only read afterwards.
class GroupQueryResult {
public:
    GroupQueryResult() = default;
    GroupQueryResult(const GroupQueryResult&) = default;
    GroupQueryResult& operator=(const GroupQueryResult&) = default;
    virtual ~GroupQueryResult() = default;

    // The search's filter; a bare result has a default one.
    virtual GroupFilter filter() const { return GroupFilter(); }
    // A copy of the slots; the groups themselves are shared.
    virtual std::vector<std::shared_ptr<Group>> getGroupsSnapshot() const { return _groups; }
    // The number of slots, empty ones included.
    virtual std::uint64_t GroupsLoaded() const { return _groups.size(); }
    virtual std::uint64_t totalCount() const { return _total; }

    // Whether an occupied slot holds a group with this id.
    bool containsGroup(std::uint64_t id) const;
    // Makes the number of slots equal to the total count: empty slots are appended, or slots
    // are dropped from the end.
    void initGroups();

protected:
    std::vector<std::shared_ptr<Group>> _groups;
    std::uint64_t _total = 0;
    PageList _pages;
};

}  // namespace VTN
