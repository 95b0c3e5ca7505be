#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VTN {

class GroupEventProtocol;

// An invitation to join a group that reached the user's inbox. Harmless defaults (nothing
// happens, 0, empty) let the interface stand by itself.
class GroupInvite {
public:
    virtual void join(std::string /*memberAlias*/, std::string /*applicationComment*/,
                      int /*memberVisibility*/, std::shared_ptr<GroupEventProtocol>) {}
    virtual std::string getName() const { return std::string(); }
    virtual std::string getMessage() const { return std::string(); }
    virtual std::uint64_t getGroupId() const { return 0; }

    virtual ~GroupInvite() = default;
};

}  // namespace VTN
