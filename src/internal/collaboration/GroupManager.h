#pragma once

#include <cstdint>
#include <memory>

#include "internal/queries/GroupFilter.h"

namespace VTN {

class GroupEventProtocol;

// The session's group manager as the public layer sees it. The defaults do nothing.
class GroupManager {
public:
    virtual void listGroups(std::shared_ptr<GroupEventProtocol>) {}
    virtual void searchGroups(GroupFilter, std::shared_ptr<GroupEventProtocol>,
                              std::uint64_t /*groupId*/) {}
    virtual std::uint64_t getTenantId() const { return 0; }

    virtual ~GroupManager() = default;
};

}  // namespace VTN
