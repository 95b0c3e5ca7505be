#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Request.h"
#include "internal/model/Visibility.h"

namespace VTN {

class Container;
class GroupEventProtocol;

// One group of the service. Every operation has a harmless default (nothing happens, 0, empty)
// so that the interface can stand by itself; the group objects the manager makes override
// them and hand each request to the manager. Each request reports once to its delegate.
class Group {
public:
    virtual std::string name() const { return std::string(); }
    virtual std::uint64_t id() const { return 0; }
    virtual std::uint64_t parentId() const { return 0; }
    // The container standing for the group's shared folder.
    virtual std::shared_ptr<Container> groupContainer() const { return nullptr; }
    virtual Visibility getVisibility() const { return 0; }
    virtual bool joined() const { return false; }
    virtual std::vector<Request> requests() const { return {}; }

    // Creates a group below this one and returns it at once, before the service knows it.
    virtual std::shared_ptr<Group> createGroup(std::string /*name*/, std::string /*memberAlias*/,
                                               std::shared_ptr<GroupEventProtocol>,
                                               Visibility) {
        return nullptr;
    }
    virtual void join(std::string /*alias*/, std::shared_ptr<GroupEventProtocol>,
                      Visibility /*memberVisibility*/, std::string /*applicationComment*/) {}
    virtual void leave(std::shared_ptr<GroupEventProtocol>) {}
    virtual void remove(std::shared_ptr<GroupEventProtocol>) {}
    virtual void rename(std::string /*newName*/, std::shared_ptr<GroupEventProtocol>) {}
    virtual void listMembers(std::shared_ptr<GroupEventProtocol>) {}
    virtual void listBannedMembers(std::shared_ptr<GroupEventProtocol>) {}
    virtual void listRoles(std::shared_ptr<GroupEventProtocol>) {}
    virtual void createRole(std::string /*name*/, std::shared_ptr<GroupEventProtocol>) {}
    virtual void removeRole(std::uint64_t /*roleId*/, std::shared_ptr<GroupEventProtocol>) {}

    virtual ~Group() = default;
};

}  // namespace VTN
