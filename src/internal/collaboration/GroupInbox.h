#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "threads/Mutex.h"

namespace VTN {

class Container;
class GroupInviteInternal;
class QueryResult;

// The user's inbox as the group manager sees it: the container invitations arrive in, the
// invitations read from its last listing, and the removal of the documents of invitations
// that are used up or of no further use, one after the other (the next starts when the
// previous reports, through `removalEnded`).
//
// Safe for concurrent use. `inboxMutex_` guards every field below it; it is never held while
// a container, an invitation or the given functions are called.
class GroupInbox {
public:
    // Makes the invitation a document carries.
    using MakeInvitation = std::function<std::shared_ptr<GroupInviteInternal>(
        std::uint64_t groupId, std::uint64_t documentId, std::string groupName)>;
    // Starts removing the document; false when it cannot be (the cache does not hold it).
    using RemoveDocument = std::function<bool(std::uint64_t documentId)>;

    GroupInbox(MakeInvitation makeInvitation, RemoveDocument removeDocument);

    // The container invitations are read from; empty when the user has none.
    std::shared_ptr<Container> container() const;
    void setContainer(std::shared_ptr<Container> inbox);

    // Reads the invitations a listing of the inbox holds.
    void read(const QueryResult& listing);
    // The invitations read, by the name of the document that carried them.
    std::map<std::string, std::shared_ptr<GroupInviteInternal>> invitations() const;
    // The invitation read under `name` was used: it is forgotten and its document removed.
    void usedUp(const std::string& name, const std::shared_ptr<GroupInviteInternal>& invite);
    // The group is gone or already joined: the documents inviting to it are removed.
    void removeInvitationsTo(std::uint64_t groupId);

    // The removal under way has reported, whichever way: the next one starts.
    void removalEnded();

    // For tests: the removals waiting.
    std::size_t removalsWaiting() const;

private:
    void queueRemovals(const std::vector<std::uint64_t>& documentIds);
    void startNextRemoval();

    const MakeInvitation makeInvitation_;
    const RemoveDocument removeDocument_;

    mutable NIMB::Mutex inboxMutex_;
    std::shared_ptr<Container> container_ GUARDED_BY(inboxMutex_);
    std::map<std::string, std::shared_ptr<GroupInviteInternal>> invites_ GUARDED_BY(inboxMutex_);
    std::deque<std::uint64_t> removals_ GUARDED_BY(inboxMutex_);
    bool removing_ GUARDED_BY(inboxMutex_) = false;
};

}  // namespace VTN
