#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "services/AclScope.h"

namespace VTN {

class QueryResult;

// Callback of sharing and of access lists, held by shared pointer. Every operation does nothing
// unless overridden, so an implementer overrides only what its request can report.
class ShareEventProtocol {
public:
    virtual ~ShareEventProtocol() = default;

    virtual void onListAvailableShares(std::shared_ptr<QueryResult>) {}
    virtual void onListMyShares(std::shared_ptr<QueryResult>) {}
    // A folder's access list was written; also the end of a change down a whole folder tree.
    virtual void onContainerACLAdded(NIMB::AclMap) {}
    virtual void onObjectACLAdded(NIMB::AclMap) {}
    virtual void onContainerAclLoaded(NIMB::AclMap) {}
    virtual void onObjectAclLoaded(NIMB::AclMap) {}
    virtual void onContainerShared(std::uint64_t /*shareId*/) {}
    virtual void onContainerUnShared(std::string /*message*/) {}
    virtual void onObjectShared(std::uint64_t /*shareId*/) {}
    virtual void onObjectUnShared(std::string /*message*/) {}
    virtual void onShareError(std::int32_t /*itemType*/, std::uint32_t /*code*/,
                              std::string /*description*/, std::string /*detail*/) {}
    virtual void onACLError(std::int32_t /*itemType*/, std::uint32_t /*code*/,
                            std::string /*description*/, std::string /*detail*/) {}
};

}  // namespace VTN
