#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Group.h"
#include "vtr/GroupFilter.h"
#include "vtr/Ids.h"

namespace VTN {
class GroupQueryResult;
}  // namespace VTN

namespace vtr {

// What a group search found: one slot per group of the page asked for, in the service's
// order; a slot with no group gives a false vtr::Group. It does not change once delivered.
// Its groups are its own, public as the search says: a search changes no group the session
// holds, and a group only found is not listened to for pushed changes.
//
// A value handle: copies share the result and keep it alive. Any use of a false handle other
// than operator bool, copy, assignment, destruction and printing throws std::logic_error.
//
// Thread safety: safe for concurrent reads.
class VTR_EXPORT GroupQueryResult {
public:
    class Impl;

    // Over the internal result (moved in); an empty pointer gives a handle that is false.
    explicit GroupQueryResult(std::shared_ptr<VTN::GroupQueryResult> result);
    // The empty handle.
    explicit GroupQueryResult(DefaultCtor);

    explicit operator bool() const;

    // The number of slots, empty ones included.
    std::uint64_t GroupsLoaded() const;
    std::uint64_t totalCount() const;
    bool containsGroup(GroupId id) const;
    // The filter of the search.
    GroupFilter filter() const;
    std::vector<Group> getGroupsSnapshot() const;

    VTN::GroupQueryResult& getVtnPeer() const;

private:
    friend VTR_EXPORT std::ostream& operator<<(std::ostream& out, const GroupQueryResult& result);

    std::shared_ptr<Impl> pImpl;
};

// Writes the address of the internal result, as the stream writes a pointer, and nothing
// else; a null pointer for a false handle.
VTR_EXPORT std::ostream& operator<<(std::ostream& out, const GroupQueryResult& result);

}  // namespace vtr
