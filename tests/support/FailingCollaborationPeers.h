#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Group.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/queries/GroupFilter.h"
#include "internal/collaboration/GroupManager.h"
#include "internal/model/Member.h"
#include "internal/collaboration/Role.h"
#include "internal/model/ShareEventProtocol.h"
#include "internal/model/ShareManager.h"
#include "internal/model/SubscribeEventProtocol.h"
#include "internal/model/SubscribeManager.h"

// Internal groups, members, managers and a role whose every request fails at once, on the
// calling thread, without a network: what the public handles need to show each of their call
// forms failing. The managers and the group fail with kCode, kReason, kMessage; the role is
// one whose session has ended, so it fails as every request of an ended session does.
namespace failing {

constexpr std::uint32_t kCode = 409;
constexpr const char* kReason = "Conflict";
constexpr const char* kMessage = "the service refused";

inline void fail(const std::shared_ptr<VTN::GroupEventProtocol>& delegate) {
    delegate->onGroupError(kCode, kReason, kMessage);
}

// Counts the requests that reached it.
class Group : public VTN::Group {
public:
    int requests = 0;

    std::shared_ptr<VTN::Group> createGroup(std::string, std::string,
                                            std::shared_ptr<VTN::GroupEventProtocol> d,
                                            VTN::Visibility) override {
        ++requests;
        fail(d);
        return nullptr;
    }
    void join(std::string, std::shared_ptr<VTN::GroupEventProtocol> d, VTN::Visibility,
              std::string) override {
        ++requests;
        fail(d);
    }
    void leave(std::shared_ptr<VTN::GroupEventProtocol> d) override { ++requests;
        fail(d); }
    void remove(std::shared_ptr<VTN::GroupEventProtocol> d) override { ++requests;
        fail(d); }
    void rename(std::string, std::shared_ptr<VTN::GroupEventProtocol> d) override { ++requests;
        fail(d); }
    void listMembers(std::shared_ptr<VTN::GroupEventProtocol> d) override { ++requests;
        fail(d); }
    void listBannedMembers(std::shared_ptr<VTN::GroupEventProtocol> d) override { ++requests;
        fail(d); }
    void listRoles(std::shared_ptr<VTN::GroupEventProtocol> d) override { ++requests;
        fail(d); }
    void createRole(std::string, std::shared_ptr<VTN::GroupEventProtocol> d) override {
        ++requests;
        fail(d);
    }
    void removeRole(std::uint64_t, std::shared_ptr<VTN::GroupEventProtocol> d) override {
        ++requests;
        fail(d);
    }
};

class Member : public VTN::Member {
public:
    void kick(std::string, std::shared_ptr<VTN::GroupEventProtocol> d) override { fail(d); }
    void ban(std::string, std::shared_ptr<VTN::GroupEventProtocol> d) override { fail(d); }
    void unBan(std::shared_ptr<VTN::GroupEventProtocol> d) override { fail(d); }
};

class GroupManager : public VTN::GroupManager {
public:
    void listGroups(std::shared_ptr<VTN::GroupEventProtocol> d) override { fail(d); }
    void searchGroups(VTN::GroupFilter, std::shared_ptr<VTN::GroupEventProtocol> d,
                      std::uint64_t) override {
        fail(d);
    }
};

class ShareManager : public VTN::ShareManager {
public:
    void listAvailableShares(std::shared_ptr<VTN::ShareEventProtocol> d) override {
        d->onShareError(0, kCode, kReason, kMessage);
    }
    void listMyShares(std::shared_ptr<VTN::ShareEventProtocol> d) override {
        d->onShareError(0, kCode, kReason, kMessage);
    }
};

class SubscribeManager : public VTN::SubscribeManager {
public:
    void getSubscriptions(std::shared_ptr<VTN::SubscribeEventProtocol> d) override {
        d->onSubscribeError(0, kCode, kReason, kMessage);
    }
    void subscribe(std::uint64_t, std::string, std::uint64_t, std::string, std::string,
                   std::string, std::shared_ptr<VTN::SubscribeEventProtocol> d) override {
        d->onSubscribeError(0, kCode, kReason, kMessage);
    }
};

// A role of a session that has ended: its manager is gone.
inline std::shared_ptr<VTN::Role> endedRole() {
    return std::make_shared<VTN::Role>("editors", 7, 3, std::weak_ptr<VTN::GroupManagerInternal>());
}

}  // namespace failing
