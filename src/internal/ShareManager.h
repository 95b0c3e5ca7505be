#pragma once

#include <memory>

namespace VTN {

class ShareEventProtocol;

// The session's share manager as the rest of the system sees it. The defaults do nothing.
class ShareManager {
public:
    virtual ~ShareManager() = default;

    // Shares other users made available to this user.
    virtual void listAvailableShares(std::shared_ptr<ShareEventProtocol>) {}
    // Shares this user made.
    virtual void listMyShares(std::shared_ptr<ShareEventProtocol>) {}
};

}  // namespace VTN
