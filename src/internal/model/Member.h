#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace VTN {

class GroupEventProtocol;

// One member of a group. Every operation has a harmless default (nothing happens, 0, empty) so
// that the interface can stand by itself; the members the group manager makes override them.
class Member {
public:
    // Ban details keyed by (member id, banned-by user id): (ban time, reason).
    using BanInfo = std::map<std::pair<std::uint64_t, std::uint64_t>,
                             std::pair<std::uint64_t, std::string>>;

    virtual void kick(std::string /*comment*/, std::shared_ptr<GroupEventProtocol>) {}
    virtual void ban(std::string /*comment*/, std::shared_ptr<GroupEventProtocol>) {}
    virtual void unBan(std::shared_ptr<GroupEventProtocol>) {}
    virtual std::uint64_t memberId() const { return 0; }
    virtual std::string name() const { return std::string(); }
    virtual int visibility() const { return 0; }  // 1 public, 2 private
    virtual std::uint64_t groupId() const { return 0; }
    virtual BanInfo getMemberBanInfo() const { return {}; }

    virtual ~Member() = default;
};

}  // namespace VTN
