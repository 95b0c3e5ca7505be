#pragma once

#include <cstdint>
#include <string>

namespace NIMB {

// Parameters of a group search, in the order the search request sends them.
class GroupFilter {
public:
    GroupFilter();
    GroupFilter(const GroupFilter&) = default;
    GroupFilter(GroupFilter&&) = default;
    GroupFilter& operator=(const GroupFilter&) = default;
    GroupFilter& operator=(GroupFilter&&) = default;
    ~GroupFilter();

    std::uint64_t tenantId = 0;  // the tenant's group, the group searched in
    std::string query;
    bool ascending = true;
    bool deleted = false;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::string order;
    std::string filter;  // filter expression
};

}  // namespace NIMB
