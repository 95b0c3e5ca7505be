#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vtr/Export.h"

namespace VTN {
class GroupFilter;
}  // namespace VTN

namespace vtr {

// What a group search asks for: search text, filter expression, page and flags.
//
//     auto filter = vtr::GroupFilter().setQuery("chess").setOffset(0).setCount(25);
//     vtr::GroupQueryResult found = session.groupManager().searchGroups(filter, 0);
//
// A value: every filter owns an internal filter of its own, made in each constructor and
// copied with it, so a filter is never empty and copies never share. A filter moved from
// keeps its page and flags, and its texts are empty.
//
// Thread safety: callers synchronise, as with any value.
class VTR_EXPORT GroupFilter {
public:
    // Offset 0, count 0, not ascending, not deleted, no query and no filter expression.
    GroupFilter();
    explicit GroupFilter(VTN::GroupFilter&& filter);
    GroupFilter(const GroupFilter& other);
    GroupFilter(GroupFilter&& other) noexcept;
    GroupFilter& operator=(const GroupFilter& other);
    GroupFilter& operator=(GroupFilter&& other) noexcept;
    ~GroupFilter();

    std::string getQuery() const;
    bool getAscending() const;
    bool getDeleted() const;
    std::uint32_t getOffset() const;
    std::uint32_t getCount() const;

    // Each setter returns this filter, so that calls chain.
    GroupFilter& setQuery(std::string query);
    GroupFilter& setFilter(std::string filter);
    GroupFilter& setOffset(std::uint32_t offset);
    GroupFilter& setCount(std::uint32_t count);
    GroupFilter& setAscending(bool ascending);
    GroupFilter& setDeleted(bool deleted);

    VTN::GroupFilter& getVtnPeer() const;

private:
    std::unique_ptr<VTN::GroupFilter> filter_;
};

}  // namespace vtr
