#include "internal/ShareManagerInternal.h"

namespace VTN {

// The requests are built with the share manager itself; until then they do nothing.

ShareManagerInternal::~ShareManagerInternal() = default;

void ShareManagerInternal::createShare(std::uint64_t, std::string, std::uint64_t,
                                       std::shared_ptr<ShareEventProtocol>) {}

void ShareManagerInternal::deleteShare(std::uint64_t, std::uint64_t,
                                       std::shared_ptr<ShareEventProtocol>) {}

void ShareManagerInternal::getACL(std::uint64_t, std::uint64_t,
                                  std::shared_ptr<ShareEventProtocol>, bool) {}

void ShareManagerInternal::setACL(NIMB::AclMap, std::string, std::string, std::uint64_t,
                                  std::uint64_t, std::int32_t,
                                  std::shared_ptr<ShareEventProtocol>) {}

void ShareManagerInternal::getSetACLs(NIMB::AclMap, std::uint64_t, std::uint64_t,
                                      std::shared_ptr<ShareEventProtocol>) {}

}  // namespace VTN
