#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Group.h"
#include "records/Group.h"
#include "threads/Mutex.h"

namespace VTN {

class GroupManagerInternal;
class ObjectUpdater;
class Role;

// A group of the service: its record, the container standing for its shared folder, and the
// roles last listed. Only the group manager makes groups; it changes them in place as answers
// arrive (the server's id and folder, a new name, the roles). Every request goes to that
// manager with the group's own ids; once the session has ended requests report "Session has
// ended" at once, and `createGroup` returns an empty pointer.
//
// A group with a folder hands the folder's container to the session's cache when it is made
// or when the folder becomes known. The events of its drive are listened to once the user
// belongs to it (the manager decides).
//
// Safe for concurrent use: `recordMutex_` guards the record, the roles and the container
// pointer; it is never held while the hub or the manager is called.
class GroupInternal : public virtual Group {
public:
    GroupInternal(NIMB::Group record, ObjectUpdater* objectUpdater,
                  std::weak_ptr<GroupManagerInternal> manager);
    ~GroupInternal() override;

    std::string name() const override;
    std::uint64_t id() const override;
    std::uint64_t parentId() const override;
    std::shared_ptr<Container> groupContainer() const override;
    // 1 only for the exact word "public", else 2.
    Visibility getVisibility() const override;
    bool joined() const override;
    // Join requests are not read from the service: always empty.
    std::vector<Request> requests() const override;

    std::shared_ptr<Group> createGroup(std::string name, std::string memberAlias,
                                       std::shared_ptr<GroupEventProtocol> delegate,
                                       Visibility visibility) override;
    void join(std::string alias, std::shared_ptr<GroupEventProtocol> delegate,
              Visibility memberVisibility, std::string applicationComment) override;
    void leave(std::shared_ptr<GroupEventProtocol> delegate) override;
    void remove(std::shared_ptr<GroupEventProtocol> delegate) override;
    void rename(std::string newName, std::shared_ptr<GroupEventProtocol> delegate) override;
    void listMembers(std::shared_ptr<GroupEventProtocol> delegate) override;
    void listBannedMembers(std::shared_ptr<GroupEventProtocol> delegate) override;
    void listRoles(std::shared_ptr<GroupEventProtocol> delegate) override;
    void createRole(std::string name, std::shared_ptr<GroupEventProtocol> delegate) override;
    void removeRole(std::uint64_t roleId, std::shared_ptr<GroupEventProtocol> delegate) override;

    // What the group manager changes.
    void name(std::string value);
    // Sets the name back to `previous` unless the name is no longer `expected`; true when set.
    bool restoreName(const std::string& expected, const std::string& previous);
    void visibilityWord(std::string word);
    NIMB::Group record() const;
    // Takes the server's record but keeps the visibility word and the parent id; returns the
    // id the group had. The folder, when the record names one, becomes the container's id.
    std::uint64_t update(NIMB::Group record);
    std::vector<std::shared_ptr<Role>> roles() const;
    void roles(std::vector<std::shared_ptr<Role>> listed);
    // A group made below one still being made: its parent takes the server's id.
    void parentConfirmed(std::uint64_t temporaryId, std::uint64_t serverId);

private:
    // Gives the container the folder's id and hands it to the session's cache, which may
    // already hold a container of that id; the group then keeps that one.
    void folderKnown(std::uint64_t folderId);

    const std::vector<Request> _requests;
    mutable NIMB::Mutex recordMutex_;
    NIMB::Group _group GUARDED_BY(recordMutex_);
    std::vector<std::shared_ptr<Role>> _roles GUARDED_BY(recordMutex_);
    std::shared_ptr<Container> _groupContainer GUARDED_BY(recordMutex_);
    ObjectUpdater* const _objectUpdater;
    const std::weak_ptr<GroupManagerInternal> _groupManager;
};

}  // namespace VTN
