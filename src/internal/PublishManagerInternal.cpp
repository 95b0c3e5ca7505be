#include "internal/PublishManagerInternal.h"

namespace VTN {

// The requests are built with the publish manager itself; until then they do nothing.

PublishManagerInternal::~PublishManagerInternal() = default;

void PublishManagerInternal::publish(std::uint64_t, std::uint32_t, std::uint32_t, std::string,
                                     std::string, std::shared_ptr<PublishEventProtocol>) {}

void PublishManagerInternal::unpublish(std::uint64_t, std::shared_ptr<PublishEventProtocol>) {}

}  // namespace VTN
