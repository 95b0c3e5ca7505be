/*
 * Carries out the group requests as SOAP calls and turns the replies into `GroupEventProtocol`
 * reports. Apart from `listGroups`, which sends nothing, a request method builds an XML element
 * and posts it together with a pointer to its matching reply method. That reply method passes the
 * outcome to `answer`, which recovers the receiver, lets a `ReplyGuard` sort success from failure
 * and calls either the success report or `onGroupError`. The request id is bound when the request
 * is posted and is the thread that joins both halves. No request leaves anything behind in the
 * object.
 */
#include "services/GroupServiceNetwork.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Poco/Exception.h>

#include "parsers/XmlParser.h"
#include "records/OperationCode.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

// The operation codes the failures carry, per request. Several differ from the code of the
// operation that sends the request (leave 24 fails as 5, add role member 42 as 10, ...):
// the group manager keys its clean-up on these, so they stay as they are.
constexpr std::uint32_t kCreateFailed = 2;
// Also used for a join that awaits approval, so the operation code does not separate that case
// from a refusal; the code 202 does.
constexpr std::uint32_t kJoinFailed = 23;
// Leave, remove, kick, ban, unban and the listing of banned members all fail as 5. A receiver that
// must know which of them failed has to go by the request id.
constexpr std::uint32_t kLeaveFailed = 5;
constexpr std::uint32_t kRemoveFailed = 5;
// The most widely shared code: search, the listings of join requests, invites, members, roles,
// role members and contact roles, and the changes that add or remove a role member or remove a
// role all fail as 10.
constexpr std::uint32_t kSearchFailed = 10;
constexpr std::uint32_t kInviteFailed = 17;
constexpr std::uint32_t kAcceptFailed = 26;
constexpr std::uint32_t kRejectFailed = 27;
constexpr std::uint32_t kListJoinRequestsFailed = 10;
constexpr std::uint32_t kListInvitesFailed = 10;
// No other request here fails as 6, so a failed rename can be recognised from its operation code
// alone.
constexpr std::uint32_t kRenameFailed = 6;
constexpr std::uint32_t kListMembersFailed = 10;
constexpr std::uint32_t kListRolesFailed = 10;
// Creating a role has a failure code of its own, while removing one falls under the shared 10.
constexpr std::uint32_t kCreateRoleFailed = 40;
constexpr std::uint32_t kAddRoleMemberFailed = 10;
constexpr std::uint32_t kListRoleMembersFailed = 10;
constexpr std::uint32_t kRemoveRoleMemberFailed = 10;
constexpr std::uint32_t kRemoveRoleFailed = 10;
constexpr std::uint32_t kKickFailed = 5;
constexpr std::uint32_t kBanFailed = 5;
constexpr std::uint32_t kUnbanFailed = 5;
constexpr std::uint32_t kListBannedFailed = 5;
constexpr std::uint32_t kListContactRolesFailed = 10;

// The service's answer to a join that a group moderator still has to approve.
const char* const kJoinFiledForApproval = "Group request accepted";
// HTTP's "Accepted": taken in, not yet done. Neither 404 nor 409, on which the group
// manager would drop the invitations it holds for the group.
constexpr std::uint32_t kPendingCode = 202;

using Handler = void (GroupServiceNetwork::*)(std::uint64_t, bool, std::string, unsigned int,
                                              EventProtocol*);

using RequestText::escaped;
using RequestText::escapedAttribute;

// "<name id='N' />": every id element but one is written with a blank before the slash.
std::string idElement(const char* name, std::uint64_t id) {
    // The id is written as decimal digits and needs no escaping. `name` goes in as it is, so it
    // has to be a literal that is a valid XML name.
    return std::string("<") + name + " id='" + std::to_string(id) + "' />";
}

// Only `text` is escaped, which keeps a typed "&" or "<" from breaking the request. An empty text
// still produces the element, with nothing between its tags; a caller that wants the element left
// out has to test for that itself, as `searchGroups` does with its filter.
std::string textElement(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + escaped(text) + "</" + name + ">";
}

// For plain values that the service expects as element content, in contrast to `idElement`, which
// puts the number into an attribute.
std::string numberElement(const char* name, std::uint64_t value) {
    return std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">";
}

// Booleans travel as the digits 1 and 0, not as the words true and false.
std::string flagElement(const char* name, bool value) {
    return std::string("<") + name + ">" + (value ? "1" : "0") + "</" + name + ">";
}

// Posts `element` as `action` for `userId`; `handler` receives the reply under `requestId`.
void post(GroupServiceNetwork* self, Handler handler, std::uint64_t userId,
          GroupEventProtocol* callback, std::uint64_t requestId, const std::string& action,
          const std::string& element) {
    // The reply handler and the request id are tied to the connection before anything is sent,
    // because the reply is handled before the sending call returns. `self` is bound as a plain
    // pointer and has to stay alive until then.
    auto connection =
        ServiceRequest::open(userId, callback, ServiceRequest::bind(self, handler, requestId));
    ServiceRequest::sendSoap(connection, action, element);
}

// The usual shape: the action's element around `inner`.
void postAction(GroupServiceNetwork* self, Handler handler, std::uint64_t userId,
                GroupEventProtocol* callback, std::uint64_t requestId, const std::string& action,
                const std::string& inner) {
    // One string serves as both the SOAP action and the name of the enclosing element, so the two
    // cannot drift apart. `inner` is inserted unchanged: whoever builds it must already have
    // escaped the texts in it.
    post(self, handler, userId, callback, requestId, action,
         "<" + action + ">" + inner + "</" + action + ">");
}

// The lambda copies the pointer and both numbers, so the guard stays valid after this function has
// returned. The operation code comes from the caller's constant and not from the error, while
// code, reason and message are taken from the error.
ReplyGuard guardFor(GroupEventProtocol* events, std::uint64_t requestId,
                    std::uint32_t operation) {
    return ReplyGuard(
        FailureWording::standard(), [events, requestId, operation](const ServiceError& e) {
            events->onGroupError(requestId, operation, kReportedState, e.code, e.reason, e.message);
        });
}

// A reply with nothing to read: `report(events)` on success.
template <typename Report>
void answer(std::uint64_t requestId, std::uint32_t operation, bool ok, std::string& body,
            unsigned int status, EventProtocol* delegate, Report&& report) {
    // The delegate comes back as the general `EventProtocol`, although `post` was given a
    // `GroupEventProtocol`. The cast yields null for a null delegate as well as for one of another
    // type.
    auto* events = dynamic_cast<GroupEventProtocol*>(delegate);
    // Without a receiver there is nobody to tell, so the reply is dropped whole, failures
    // included.
    if (events == nullptr) {
        return;
    }
    // The lambda refers to locals of this function, so it must run before `handle` returns.
    // `report` is passed the receiver as a reference, since null has been ruled out above.
    guardFor(events, requestId, operation)
        .handle(replyOf(ok, body, status), [&] { report(*events); });
}

// A reply read with `read(body)`: `report(events, value)` on success.
template <typename Read, typename Report>
void answer(std::uint64_t requestId, std::uint32_t operation, bool ok, std::string& body,
            unsigned int status, EventProtocol* delegate, Read&& read, Report&& report) {
    // The same cast as in the shorter overload. The two overloads differ in their number of
    // arguments: seven select the one that ignores the body, eight the one that reads it.
    auto* events = dynamic_cast<GroupEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    // Reading and reporting are separate steps: `report` needs the value that `read` returns, so a
    // `read` that throws can never be followed by a success report. `value` reaches `report` as a
    // modifiable reference, which is what allows the reply methods below to move lists out of it
    // instead of copying them.
    guardFor(events, requestId, operation)
        .handle(
            replyOf(ok, body, status),
            [&](const ServiceReply& reply) { return read(reply.body); },
            [&](auto& value) { report(*events, value); });
}

// Success reports of the requests that have none.
const auto kNoReport = [](GroupEventProtocol&) {};

}  // namespace

// --- Requests ----------------------------------------------------------------------------

void GroupServiceNetwork::create(std::uint64_t userId, std::string name, std::string ownerAlias,
                                 std::uint64_t parentId, std::string visibility,
                                 std::string application, GroupEventProtocol* callback,
                                 std::uint64_t requestId) {
    // Everything travels in attributes of a single element, unlike the other requests, which put
    // their texts into child elements. The values stand between single quotes, hence
    // `escapedAttribute`: an apostrophe in a name such as "Ann's team" must not end the attribute
    // early.
    postAction(this, &GroupServiceNetwork::createCallback, userId, callback, requestId,
               "createGroup",
               "<group name='" + escapedAttribute(name) + "' parentId='" +
                   std::to_string(parentId) + "' ownerAlias='" + escapedAttribute(ownerAlias) +
                   "' visibility='" + escapedAttribute(visibility) + "' application='" +
                   escapedAttribute(application) + "' />");
}

// The callback is called directly, without a connection in between, so it must not be null. The
// empty list is a fixed answer and says nothing about the groups the user belongs to.
void GroupServiceNetwork::listGroups(std::uint64_t /*userId*/, GroupEventProtocol* callback,
                                     std::uint64_t requestId) {
    // The groups come with the log-in answer; the service has no listing to ask.
    reportQuietly([&] { callback->onListGroups(requestId, {}); });
}

// Success has two forms, told apart in `joinGroupCallback`: the user is in the group, or the
// request has been filed for a moderator. The alias, comment and visibility are sent even when
// they are empty.
void GroupServiceNetwork::joinGroup(std::uint64_t userId, std::uint64_t groupId,
                                    std::string alias, std::string comment,
                                    std::string visibility, GroupEventProtocol* callback,
                                    std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::joinGroupCallback, userId, callback, requestId,
               "requestGroupMembership",
               idElement("group", groupId) + textElement("alias", alias) +
                   textElement("comment", comment) + textElement("visibility", visibility));
}

// The body names only the group. Who is leaving follows from the connection, which is opened for
// `userId`.
void GroupServiceNetwork::leaveGroup(std::uint64_t userId, std::uint64_t groupId,
                                     GroupEventProtocol* callback, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::leaveGroupCallback, userId, callback, requestId,
               "leaveGroup", idElement("group", groupId));
}

// The parent is sent as "group" and the group to be removed as "childGroup". With parent 100 and
// group 205, the body holds childGroup 205 followed by group 100. Both are plain integers, so
// swapping the arguments compiles and names the wrong group for removal.
void GroupServiceNetwork::remove(std::uint64_t userId, std::uint64_t parentId,
                                 std::uint64_t groupId, GroupEventProtocol* callback,
                                 std::uint64_t requestId) {
    // The child comes first here, the parent first in renameGroup.
    postAction(this, &GroupServiceNetwork::removeCallback, userId, callback, requestId,
               "removeGroup", idElement("childGroup", groupId) + idElement("group", parentId));
}

// `count` and `offset` are passed on exactly as given, without a range check: 20 and 40 go out as
// 20 and 40.
void GroupServiceNetwork::searchGroups(std::uint64_t userId, std::string query,
                                       std::uint64_t groupId, GroupEventProtocol* callback,
                                       std::string order, bool ascending, bool deleted,
                                       std::string filter, std::uint64_t count,
                                       std::uint64_t offset, std::uint64_t requestId) {
    std::string element = "<queryGroupDB >";  // the blank is what the service has always had
    element += idElement("group", groupId) + textElement("query", query) +
               numberElement("count", count) + numberElement("offset", offset) +
               textElement("order", order) + flagElement("ascending", ascending) +
               flagElement("deleted", deleted);
    // The filter is the one optional element. An empty `query` or `order`, by contrast, is still
    // sent as an empty element.
    if (!filter.empty()) {
        element += textElement("filter", filter);
    }
    element += "</queryGroupDB>";
    // Uses `post` directly, because `postAction` would write the opening tag without the blank
    // that this request needs.
    post(this, &GroupServiceNetwork::searchGroupsCallback, userId, callback, requestId,
         "queryGroupDB", element);
}

// The invited user comes before the group in the body, the reverse of the order in the other
// requests that name both.
void GroupServiceNetwork::inviteMember(std::uint64_t userId, std::uint64_t groupId,
                                       std::uint64_t invitedUserId, GroupEventProtocol* callback,
                                       std::string comment, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::inviteMemberCallback, userId, callback, requestId,
               "inviteGroupUser",
               idElement("user", invitedUserId) + idElement("group", groupId) +
                   textElement("comment", comment));
}

// `requestingUserId` is the person who asked to join, while `userId` is the one who decides and
// whose connection carries the request. Exchanging them compiles, as both are plain integers.
void GroupServiceNetwork::acceptJoinRequest(std::uint64_t userId, std::uint64_t groupId,
                                            std::uint64_t requestingUserId, std::string comment,
                                            GroupEventProtocol* callback,
                                            std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::acceptJoinRequestCallback, userId, callback,
               requestId, "acceptJoinGroupRequest",
               idElement("group", groupId) + idElement("user", requestingUserId) +
                   textElement("comment", comment));
}

// The body has the same form as in `acceptJoinRequest`; only the action and the reply method tell
// the two decisions apart, so they have to be changed together.
void GroupServiceNetwork::rejectJoinRequest(std::uint64_t userId, std::uint64_t groupId,
                                            std::uint64_t requestingUserId, std::string comment,
                                            GroupEventProtocol* callback,
                                            std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::rejectJoinRequestCallback, userId, callback,
               requestId, "rejectJoinGroupRequest",
               idElement("group", groupId) + idElement("user", requestingUserId) +
                   textElement("comment", comment));
}

// A successful reply ends without a report, so callers learn from this request only whether it
// failed.
void GroupServiceNetwork::listJoinRequests(std::uint64_t userId, std::uint64_t groupId,
                                           GroupEventProtocol* callback,
                                           std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::listJoinRequestsCallback, userId, callback, requestId,
               "listJoinGroupRequests", idElement("group", groupId));
}

void GroupServiceNetwork::listInvites(std::uint64_t userId, std::uint64_t groupId,
                                      GroupEventProtocol* callback, std::uint64_t requestId) {
    // The one id element written without a blank before the slash.
    postAction(this, &GroupServiceNetwork::listInvitesCallback, userId, callback, requestId,
               "listInvitedUsers", "<group id='" + std::to_string(groupId) + "'/>");
}

// Uses the same two element names as `remove`, with the parent first. For parent 100 and group
// 205, the body holds group 100, then childGroup 205, then the new name.
void GroupServiceNetwork::rename(std::uint64_t userId, std::uint64_t parentId,
                                 std::uint64_t groupId, std::string newName,
                                 GroupEventProtocol* callback, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::renameCallback, userId, callback, requestId,
               "renameGroup",
               idElement("group", parentId) + idElement("childGroup", groupId) +
                   textElement("newName", newName));
}

// The reply is read with the same parser as the replies for role members and banned members, but
// is reported through a call of its own.
void GroupServiceNetwork::listMembers(std::uint64_t userId, std::uint64_t groupId,
                                      GroupEventProtocol* callback, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::listMembersCallback, userId, callback, requestId,
               "listGroupUsers", idElement("group", groupId));
}

// The reply lists roles in the form of groups, which is why `listRolesCallback` reads it with the
// group parser.
void GroupServiceNetwork::listRoles(std::uint64_t userId, std::uint64_t groupId,
                                    GroupEventProtocol* callback, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::listRolesCallback, userId, callback, requestId,
               "listRoles", idElement("group", groupId));
}

// The name is sent as escaped element text. The id is assigned in the reply, and
// `createRoleCallback` picks it out.
void GroupServiceNetwork::createRole(std::uint64_t userId, std::uint64_t groupId,
                                     std::string roleName, GroupEventProtocol* callback,
                                     std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::createRoleCallback, userId, callback, requestId,
               "createRole", idElement("group", groupId) + textElement("name", roleName));
}

// Group, role and member are three neighbouring integers of the same type. Their order in the
// signature is also their order in the body, and the compiler will not notice if two of them are
// exchanged.
void GroupServiceNetwork::addRoleMember(std::uint64_t userId, std::uint64_t groupId,
                                        std::uint64_t roleId, std::uint64_t memberId,
                                        GroupEventProtocol* callback, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::addRoleMemberCallback, userId, callback, requestId,
               "addRoleMember",
               idElement("group", groupId) + idElement("role", roleId) +
                   idElement("user", memberId));
}

// A role is addressed by its group and its own id together, so both are sent.
void GroupServiceNetwork::listRoleMembers(std::uint64_t userId, std::uint64_t groupId,
                                          std::uint64_t roleId, GroupEventProtocol* callback,
                                          std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::listRoleMembersCallback, userId, callback, requestId,
               "listRoleUsers", idElement("group", groupId) + idElement("role", roleId));
}

// Mirrors `addRoleMember` element for element under another action, so a change to the form of one
// probably concerns the other.
void GroupServiceNetwork::removeRoleMember(std::uint64_t userId, std::uint64_t groupId,
                                           std::uint64_t roleId, std::uint64_t memberId,
                                           GroupEventProtocol* callback,
                                           std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::removeRoleMemberCallback, userId, callback,
               requestId, "removeRoleMember",
               idElement("group", groupId) + idElement("role", roleId) +
                   idElement("user", memberId));
}

// The body is the same as that of `listRoleMembers`. The action string alone decides whether the
// role is listed or removed.
void GroupServiceNetwork::removeRole(std::uint64_t userId, std::uint64_t groupId,
                                     std::uint64_t roleId, GroupEventProtocol* callback,
                                     std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::removeRoleCallback, userId, callback, requestId,
               "removeRole", idElement("group", groupId) + idElement("role", roleId));
}

// The reason is sent even when it is empty, as an element without content.
void GroupServiceNetwork::kickMember(std::uint64_t userId, std::uint64_t groupId,
                                     std::uint64_t memberId, GroupEventProtocol* callback,
                                     std::string reason, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::kickMemberCallback, userId, callback, requestId,
               "kickGroupUser",
               idElement("group", groupId) + idElement("user", memberId) +
                   textElement("reason", reason));
}

// Differs from `kickMember` only in its action and its reply method. Pairing the wrong reply
// method with this action would still compile, because the reply methods share one signature, but
// it would announce a kick in place of a ban.
void GroupServiceNetwork::banMember(std::uint64_t userId, std::uint64_t groupId,
                                    std::uint64_t memberId, GroupEventProtocol* callback,
                                    std::string reason, std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::banMemberCallback, userId, callback, requestId,
               "banGroupUser",
               idElement("group", groupId) + idElement("user", memberId) +
                   textElement("reason", reason));
}

// Sends no reason, unlike the ban that it lifts.
void GroupServiceNetwork::unBanMember(std::uint64_t userId, std::uint64_t groupId,
                                      std::uint64_t memberId, GroupEventProtocol* callback,
                                      std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::unBanMemberCallback, userId, callback, requestId,
               "unbanGroupUser", idElement("group", groupId) + idElement("user", memberId));
}

// The reply method reports through `onListBannedMembers`, so a receiver can tell this list from
// that of the ordinary members even though both hold `Member` records.
void GroupServiceNetwork::listBannedMembers(std::uint64_t userId, std::uint64_t groupId,
                                            GroupEventProtocol* callback,
                                            std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::listBannedMembersCallback, userId, callback,
               requestId, "listBannedUsers", idElement("group", groupId));
}

// `GroupService` declares no such operation, so it cannot be reached through that interface. Its
// success is not reported either, which leaves failures as the only visible result.
void GroupServiceNetwork::listContactRoles(std::uint64_t userId, std::uint64_t groupId,
                                           GroupEventProtocol* callback,
                                           std::uint64_t requestId) {
    postAction(this, &GroupServiceNetwork::listContactRolesCallback, userId, callback, requestId,
               "listContactRoles", idElement("group", groupId));
}

// --- Replies -----------------------------------------------------------------------------

void GroupServiceNetwork::createCallback(std::uint64_t requestId, bool ok, std::string body,
                                         unsigned int status, EventProtocol* delegate) {
    // Runs as the read step, so the exception below is thrown before `onGroupAdded` can be called.
    const auto read = [](const std::string& reply) {
        std::vector<Group> groups = XmlParser::newGroupId(reply);
        // A success with no group in it would leave the caller's new group without an id.
        if (groups.empty()) {
            throw Poco::DataFormatException("the reply names no group");
        }
        return groups;
    };
    answer(requestId, kCreateFailed, ok, body, status, delegate, read,
           [&](GroupEventProtocol& events, std::vector<Group>& groups) {
               // The list is handed over whole, however many groups the reply named; only an empty
               // one is turned away. It is moved because nothing here needs it after the report.
               events.onGroupAdded(requestId, kReportedState, std::move(groups));
           });
}

void GroupServiceNetwork::joinGroupCallback(std::uint64_t requestId, bool ok, std::string body,
                                            unsigned int status, EventProtocol* delegate) {
    // nullopt: the service filed the request for approval and nobody has joined yet.
    const auto read = [](const std::string& reply) -> std::optional<std::vector<Group>> {
        // The message is looked at before the body is read as a list of groups. A filed request
        // therefore never reaches the group parser, and a reply with any other message is treated
        // as a completed join.
        if (XmlParser::parseGroupMessage(reply) == kJoinFiledForApproval) {
            return std::nullopt;
        }
        return XmlParser::parseGroupXml(reply);
    };
    answer(requestId, kJoinFailed, ok, body, status, delegate, read,
           [&](GroupEventProtocol& events, std::optional<std::vector<Group>>& groups) {
               // Tests whether there is a list at all, not whether it has entries: an empty list
               // from the parser still counts as a join and is passed on as such.
               if (!groups) {
                   // The exchange itself succeeded, yet the outcome goes through `onGroupError`,
                   // because `onMemberJoinGroup` would tell the receiver that the user is already
                   // in the group.
                   events.onGroupError(requestId, kJoinFailed, kReportedState, kPendingCode,
                                       kJoinFiledForApproval,
                                       "The request to join awaits the group's approval");
                   return;
               }
               // The list stands before the state in this call, the reverse of the order in
               // `onGroupAdded`.
               events.onMemberJoinGroup(requestId, std::move(*groups), kReportedState);
           });
}

// The content of the body is not read, since the success report carries only the request id and
// the state.
void GroupServiceNetwork::leaveGroupCallback(std::uint64_t requestId, bool ok, std::string body,
                                             unsigned int status, EventProtocol* delegate) {
    answer(requestId, kLeaveFailed, ok, body, status, delegate, [&](GroupEventProtocol& events) {
        events.onMemberLeaveGroup(requestId, kReportedState);
    });
}

// The report does not say which group is gone; the receiver has to remember that under the request
// id.
void GroupServiceNetwork::removeCallback(std::uint64_t requestId, bool ok, std::string body,
                                         unsigned int status, EventProtocol* delegate) {
    answer(requestId, kRemoveFailed, ok, body, status, delegate,
           [&](GroupEventProtocol& events) { events.onGroupRemoved(requestId, kReportedState); });
}

// The parser is passed directly as the read step. There is no check for an empty result as there
// is in `createCallback`: a search that finds nothing is still a completed search.
void GroupServiceNetwork::searchGroupsCallback(std::uint64_t requestId, bool ok,
                                               std::string body, unsigned int status,
                                               EventProtocol* delegate) {
    answer(requestId, kSearchFailed, ok, body, status, delegate, XmlParser::parseSearchGroups,
           [&](GroupEventProtocol& events, std::vector<Group>& groups) {
               events.onGroupSearchLoaded(requestId, kReportedState, std::move(groups));
           });
}

// With `kNoReport` a success ends here in silence, while a failure still reaches `onGroupError`
// with code 17.
void GroupServiceNetwork::inviteMemberCallback(std::uint64_t requestId, bool ok,
                                               std::string body, unsigned int status,
                                               EventProtocol* delegate) {
    answer(requestId, kInviteFailed, ok, body, status, delegate, kNoReport);
}

// Silent on success; a failure carries 26, so that it can be told from a failed rejection.
void GroupServiceNetwork::acceptJoinRequestCallback(std::uint64_t requestId, bool ok,
                                                    std::string body, unsigned int status,
                                                    EventProtocol* delegate) {
    answer(requestId, kAcceptFailed, ok, body, status, delegate, kNoReport);
}

// Silent on success as well; a failure carries 27.
void GroupServiceNetwork::rejectJoinRequestCallback(std::uint64_t requestId, bool ok,
                                                    std::string body, unsigned int status,
                                                    EventProtocol* delegate) {
    answer(requestId, kRejectFailed, ok, body, status, delegate, kNoReport);
}

void GroupServiceNetwork::listJoinRequestsCallback(std::uint64_t requestId, bool ok,
                                                   std::string body, unsigned int status,
                                                   EventProtocol* delegate) {
    // Read for its failures only: the interface has no call that takes join requests.
    answer(requestId, kListJoinRequestsFailed, ok, body, status, delegate,
           XmlParser::parseRequest, [](GroupEventProtocol&, std::vector<Request>&) {});
}

// Unlike the join requests above, the body is not parsed at all, so a success says nothing about
// whether its content was readable.
void GroupServiceNetwork::listInvitesCallback(std::uint64_t requestId, bool ok,
                                              std::string body, unsigned int status,
                                              EventProtocol* delegate) {
    answer(requestId, kListInvitesFailed, ok, body, status, delegate, kNoReport);
}

// The new name is not repeated in the report; a receiver that shows it has to keep the one it
// sent.
void GroupServiceNetwork::renameCallback(std::uint64_t requestId, bool ok, std::string body,
                                         unsigned int status, EventProtocol* delegate) {
    answer(requestId, kRenameFailed, ok, body, status, delegate,
           [&](GroupEventProtocol& events) { events.onGroupRenamed(requestId, kReportedState); });
}

// The list goes out as parsed, and an empty one is reported like any other.
void GroupServiceNetwork::listMembersCallback(std::uint64_t requestId, bool ok,
                                              std::string body, unsigned int status,
                                              EventProtocol* delegate) {
    answer(requestId, kListMembersFailed, ok, body, status, delegate,
           XmlParser::parseGroupMembers,
           [&](GroupEventProtocol& events, std::vector<Member>& members) {
               events.onListMembers(requestId, kReportedState, std::move(members));
           });
}

void GroupServiceNetwork::listRolesCallback(std::uint64_t requestId, bool ok, std::string body,
                                            unsigned int status, EventProtocol* delegate) {
    // Each group of the answer is a role: a "Custom" role goes by its name, a built-in one by
    // its role word. A repeated id keeps the later entry.
    const auto read = [](const std::string& reply) {
        // A map has no order, so the sequence in which the service named the roles is lost here.
        std::unordered_map<std::uint64_t, std::string> roles;
        for (Group& role : XmlParser::parseGroupXml(reply)) {
            // An entry with id 5, role "Custom" and name "Editors" becomes 5 to "Editors"; one
            // with id 6 and role "Moderator" becomes 6 to "Moderator", whatever its name. The
            // comparison is made before either string is moved, and only the chosen one is moved.
            // The match with "Custom" is exact, including its capital letter.
            roles[role.id] = role.role == "Custom" ? std::move(role.name) : std::move(role.role);
        }
        return roles;
    };
    answer(requestId, kListRolesFailed, ok, body, status, delegate, read,
           [&](GroupEventProtocol& events, std::unordered_map<std::uint64_t, std::string>& roles) {
               events.onListRoles(requestId, kReportedState, std::move(roles));
           });
}

// Reduces the reply to a single number, as the report takes one role id and not a list.
void GroupServiceNetwork::createRoleCallback(std::uint64_t requestId, bool ok, std::string body,
                                             unsigned int status, EventProtocol* delegate) {
    const auto read = [](const std::string& reply) {
        const std::vector<Group> roles = XmlParser::parseGroupXml(reply);
        // Role 0 would be taken for a real role and could never be removed.
        if (roles.empty()) {
            throw Poco::DataFormatException("the reply names no role");
        }
        // Only the first entry counts, and any further ones are ignored. The check for an empty
        // list has to stay ahead of this line, because `front` on an empty vector is undefined.
        return roles.front().id;
    };
    answer(requestId, kCreateRoleFailed, ok, body, status, delegate, read,
           [&](GroupEventProtocol& events, std::uint64_t roleId) {
               events.onRoleCreated(requestId, kReportedState, roleId);
           });
}

// The report names neither the role nor the member, so a receiver that updates its own lists needs
// the request id to find out whom it concerns.
void GroupServiceNetwork::addRoleMemberCallback(std::uint64_t requestId, bool ok,
                                                std::string body, unsigned int status,
                                                EventProtocol* delegate) {
    answer(
        requestId, kAddRoleMemberFailed, ok, body, status, delegate,
        [&](GroupEventProtocol& events) { events.onRoleMemberAdded(requestId, kReportedState); });
}

// Shares its parser with `listMembersCallback` but reports through `onListRoleMembers`. That call
// does not say which role was asked for; with listings for roles 5 and 6 under way, only the
// request ids keep them apart.
void GroupServiceNetwork::listRoleMembersCallback(std::uint64_t requestId, bool ok,
                                                  std::string body, unsigned int status,
                                                  EventProtocol* delegate) {
    answer(requestId, kListRoleMembersFailed, ok, body, status, delegate,
           XmlParser::parseGroupMembers,
           [&](GroupEventProtocol& events, std::vector<Member>& members) {
               events.onListRoleMembers(requestId, kReportedState, std::move(members));
           });
}

// Fails with the same code 10 as adding a member, so the operation code does not reveal which of
// the two changes went wrong.
void GroupServiceNetwork::removeRoleMemberCallback(std::uint64_t requestId, bool ok,
                                                   std::string body, unsigned int status,
                                                   EventProtocol* delegate) {
    answer(
        requestId, kRemoveRoleMemberFailed, ok, body, status, delegate,
        [&](GroupEventProtocol& events) { events.onRoleMemberRemoved(requestId, kReportedState); });
}

// Only the removal itself is confirmed; the role id is not part of the report.
void GroupServiceNetwork::removeRoleCallback(std::uint64_t requestId, bool ok, std::string body,
                                             unsigned int status, EventProtocol* delegate) {
    answer(requestId, kRemoveRoleFailed, ok, body, status, delegate,
           [&](GroupEventProtocol& events) { events.onRoleRemoved(requestId, kReportedState); });
}

// A success has its own call, whereas a failure arrives as 5, just like a failed ban or a failed
// leave.
void GroupServiceNetwork::kickMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                                             unsigned int status, EventProtocol* delegate) {
    answer(requestId, kKickFailed, ok, body, status, delegate,
           [&](GroupEventProtocol& events) { events.onMemberKicked(requestId, kReportedState); });
}

void GroupServiceNetwork::banMemberCallback(std::uint64_t requestId, bool ok, std::string body,
                                            unsigned int status, EventProtocol* delegate) {
    answer(requestId, kBanFailed, ok, body, status, delegate,
           [&](GroupEventProtocol& events) { events.onMemberBanned(requestId, kReportedState); });
}

// Success is reported through `onMemberUnBanned`, but a failure looks like that of the ban, with
// the same code 5.
void GroupServiceNetwork::unBanMemberCallback(std::uint64_t requestId, bool ok,
                                              std::string body, unsigned int status,
                                              EventProtocol* delegate) {
    answer(requestId, kUnbanFailed, ok, body, status, delegate,
           [&](GroupEventProtocol& events) { events.onMemberUnBanned(requestId, kReportedState); });
}

// Fails as 5, along with kick and ban, and not as 10 like the other member listings. The success
// call has no state parameter, so only the request id and the list are passed.
void GroupServiceNetwork::listBannedMembersCallback(std::uint64_t requestId, bool ok,
                                                    std::string body, unsigned int status,
                                                    EventProtocol* delegate) {
    answer(requestId, kListBannedFailed, ok, body, status, delegate,
           XmlParser::parseGroupMembers,
           [&](GroupEventProtocol& events, std::vector<Member>& members) {
               events.onListBannedMembers(requestId, std::move(members));
           });
}

// The body is not parsed and no contact roles are handed on; a failure is reported as 10.
void GroupServiceNetwork::listContactRolesCallback(std::uint64_t requestId, bool ok,
                                                   std::string body, unsigned int status,
                                                   EventProtocol* delegate) {
    answer(requestId, kListContactRolesFailed, ok, body, status, delegate, kNoReport);
}

}  // namespace NIMB
