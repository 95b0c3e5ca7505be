/*
 * Answers the SOAP actions on groups (creation, membership, invitations, join requests, roles,
 * bans) from groups held in memory. A request passes from answer(), which filters by action and
 * user, to dispatch(), which parses the body and runs the action under groupsMutex_. The set-up
 * methods for tests take the same mutex, while find(), isBelow(), addGroupLocked() and
 * deliverInvitation() expect it held. Storage calls are made with the mutex held, so code that
 * holds the storage's lock must not wait for groupsMutex_.
 */
#include "model/GroupEndpoints.h"

#include <algorithm>
#include <set>
#include <tuple>

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/String.h>

#include "model/EndpointXml.h"

namespace vt::testing {

namespace {

using Xml = EndpointXml;
using Group = GroupEndpoints::Group;

// The actions this route claims; answer() passes on any other. dispatch() takes whatever reaches
// its end for listBannedUsers, so a new action needs both an entry here and a branch there.
const std::vector<std::string>& groupActions() {
    static const std::vector<std::string> actions = {
        "createGroup",       "requestGroupMembership", "leaveGroup",
        "removeGroup",       "queryGroupDB",           "inviteGroupUser",
        "acceptJoinGroupRequest", "rejectJoinGroupRequest", "listJoinGroupRequests",
        "listInvitedUsers",  "renameGroup",            "listGroupUsers",
        "listRoles",         "createRole",             "addRoleMember",
        "listRoleUsers",     "removeRoleMember",       "removeRole",
        "kickGroupUser",     "banGroupUser",           "unbanGroupUser",
        "listBannedUsers",   "listContactRoles"};
    return actions;
}

// The pointer goes into group.members, so it holds only until that vector next grows or shrinks.
GroupEndpoints::Member* memberOf(Group& group, std::uint64_t userId) {
    for (auto& member : group.members) {
        if (member.id == userId) {
            return &member;
        }
    }
    return nullptr;
}

// As with memberOf(), adding or removing a role invalidates the pointer.
GroupEndpoints::Role* roleOf(Group& group, std::uint64_t roleId) {
    for (auto& role : group.roles) {
        if (role.id == roleId) {
            return &role;
        }
    }
    return nullptr;
}

bool isBanned(const Group& group, std::uint64_t userId) {
    return std::any_of(group.bans.begin(), group.bans.end(),
                       [userId](const auto& ban) { return ban.userId == userId; });
}

// A role keeps user ids only; the aliases are in group.members.
bool inRole(const GroupEndpoints::Role& role, std::uint64_t userId) {
    return std::find(role.members.begin(), role.members.end(), userId) != role.members.end();
}

// Takes the user out of the group and all its roles.
void dropMember(Group& group, std::uint64_t userId) {
    group.members.erase(std::remove_if(group.members.begin(), group.members.end(),
                                       [userId](const auto& m) { return m.id == userId; }),
                        group.members.end());
    // Roles refer to members by id, so an id left behind would hand the role back to a user who
    // joins again later.
    for (auto& role : group.roles) {
        role.members.erase(std::remove(role.members.begin(), role.members.end(), userId),
                           role.members.end());
    }
}

std::string usersXml(const std::vector<GroupEndpoints::Member>& members) {
    std::string xml = "<users>";
    for (const auto& member : members) {
        xml += "<user id=\"" + std::to_string(member.id) + "\" name=\"" + Xml::escaped(member.alias) + "\"/>";
    }
    return xml + "</users>";
}

Reply notFound(const std::string& what) { return Xml::fault(404, "Not found", what); }
Reply forbidden(const std::string& what) { return Xml::fault(403, "Forbidden", what); }
Reply conflict(const std::string& what) { return Xml::fault(409, "Conflict", what); }
Reply groupBadRequest(const std::string& what) { return Xml::fault(400, "Bad request", what); }

}  // namespace

std::shared_ptr<GroupEndpoints> GroupEndpoints::attach(LocalService& service,
                                                       std::shared_ptr<StorageModel> storage) {
    std::shared_ptr<GroupEndpoints> endpoints(new GroupEndpoints(service, storage));
    // The endpoints own the storage through storage_, so a strong reference in the storage's
    // callback would close a cycle and neither would be freed. The route below takes the strong
    // reference instead. Once the endpoints are gone, a log-in lists no groups.
    std::weak_ptr<GroupEndpoints> weak = endpoints;
    storage->listGroupsAtLogIn([weak](std::uint64_t userId) {
        const auto alive = weak.lock();
        return alive ? alive->logInGroups(userId) : std::string();
    });
    service.route(
        [endpoints](const RecordedRequest& request) { return endpoints->answer(request); });
    return endpoints;
}

GroupEndpoints::GroupEndpoints(LocalService& service, std::shared_ptr<StorageModel> storage)
    : service_(service), storage_(std::move(storage)) {}

// --- Test-facing set-up ------------------------------------------------------------------

std::uint64_t GroupEndpoints::addGroup(Group group) {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    return addGroupLocked(std::move(group));
}

// The set-up methods skip the checks that dispatch() makes: an unknown group is ignored without a
// sign, and a user added twice is listed twice.
void GroupEndpoints::addMember(std::uint64_t groupId, Member member) {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    if (Group* group = find(groupId)) {
        group->members.push_back(std::move(member));
    }
}

void GroupEndpoints::addJoinRequest(std::uint64_t groupId, JoinRequest request) {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    if (Group* group = find(groupId)) {
        // A date of 0 means unset and takes the next tick; a date chosen by the test leaves clock_
        // as it is.
        request.date = request.date != 0 ? request.date : tick();
        group->requests.push_back(std::move(request));
    }
}

void GroupEndpoints::addBan(std::uint64_t groupId, Ban ban) {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    if (Group* group = find(groupId)) {
        ban.date = ban.date != 0 ? ban.date : tick();
        // Keeps the same rule as banGroupUser: a user who gets banned loses membership and roles
        // at once.
        dropMember(*group, ban.userId);
        group->bans.push_back(std::move(ban));
    }
}

void GroupEndpoints::addInvitation(std::uint64_t groupId, std::uint64_t userId,
                                   std::string comment) {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    if (Group* group = find(groupId)) {
        group->invitations.emplace_back(userId, std::move(comment));
        deliverInvitation(*group, userId);
    }
}

std::uint64_t GroupEndpoints::addRole(std::uint64_t groupId, Role role) {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    Group* group = find(groupId);
    if (group == nullptr) {
        return 0;
    }
    // Replaces any id the caller set, so that role ids come from the same sequence as those of
    // groups and drives and do not collide.
    role.id = nextId();
    group->roles.push_back(std::move(role));
    return group->roles.back().id;
}

// Gives a copy taken under the lock, so a test can inspect it while requests go on changing the
// stored group.
std::optional<GroupEndpoints::Group> GroupEndpoints::group(std::uint64_t groupId) const {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    const auto found = groups_.find(groupId);
    return found == groups_.end() ? std::nullopt : std::optional<Group>(found->second);
}

// --- Bookkeeping -------------------------------------------------------------------------

std::uint64_t GroupEndpoints::nextId() { return ++lastId_; }

// A counter, not the wall clock: each call gives a later time than the one before, so sorting by
// creation or update is repeatable.
std::uint64_t GroupEndpoints::tick() { return ++clock_; }

// Ids, folder, times, members and the two built-in roles replace whatever `group` carried; its
// bans, requests and invitations are kept. With lastId_ at 10 the group gets 11, its drive 12, the
// member entry 13 and the roles 14 and 15. Name, parent, visibility and application are not
// checked here: createGroup does that before it calls.
std::uint64_t GroupEndpoints::addGroupLocked(Group group) {
    group.id = nextId();
    group.folderId = storage_->addSharedContainer(group.name, "group");
    group.driveId = nextId();
    group.memberId = nextId();
    group.created = group.updated = tick();
    group.members.clear();
    group.members.push_back(Member{group.ownerId, group.ownerAlias});
    group.roles.clear();
    group.roles.push_back(Role{nextId(), "Administrators", "admin", {group.ownerId}});
    group.roles.push_back(Role{nextId(), "Members", "member", {}});
    // Kept aside because `group` is moved from before the id is returned.
    const std::uint64_t groupId = group.id;
    groups_[groupId] = std::move(group);
    return groupId;
}

// Takes no lock. knows() and group() do, so calling those from dispatch() would lock a std::mutex
// twice on one thread.
GroupEndpoints::Group* GroupEndpoints::find(std::uint64_t groupId) {
    const auto found = groups_.find(groupId);
    return found == groups_.end() ? nullptr : &found->second;
}

bool GroupEndpoints::knows(std::uint64_t groupId) const {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    return groups_.count(groupId) != 0;
}

// Each parentId is compared before that parent is looked up, so an ancestor that is not in groups_
// can still match. With 30 under 20 and 20 under 7, where 7 is not stored, isBelow(30, 7) looks up
// 30, then 20, and finds 7 there. A group is not below itself.
bool GroupEndpoints::isBelow(std::uint64_t groupId, std::uint64_t ancestorId) const {
    // Parents always have smaller ids than their children, so the walk ends.
    for (auto found = groups_.find(groupId); found != groups_.end();
         found = groups_.find(found->second.parentId)) {
        if (found->second.parentId == ancestorId) {
            return true;
        }
    }
    return false;
}

std::string GroupEndpoints::logInGroups(std::uint64_t userId) const {
    std::lock_guard<std::mutex> lock(groupsMutex_);
    std::string xml;
    for (const auto& [groupId, group] : groups_) {
        const auto member = std::find_if(group.members.begin(), group.members.end(),
                                         [userId](const Member& m) { return m.id == userId; });
        if (member == group.members.end()) {
            continue;
        }
        // The role told at log-in follows ownership alone: a user added to the "Administrators"
        // role is still given as "member" here.
        const bool owner = group.ownerId == userId;
        xml += "    <group id='" + std::to_string(group.id) + "' name='" + Xml::escaped(group.name) +
               "' driveId='" + std::to_string(group.driveId) + "' folderId='" + std::to_string(group.folderId) +
               "' memberId='" + std::to_string(group.memberId) + "' alias='" + Xml::escaped(member->alias) +
               "' owner='" + (owner ? "true" : "false") + "' role='" +
               (owner ? "admin" : "member") + "' tenantgroup='false'/>\n";
    }
    return xml;
}

// The message is a document in the user's incoming folder, named "invitation-12" for group 12,
// with the group's id and name as metadata. A user who is unknown or has no such folder gets none,
// but the invitation still stands, since the callers record it first.
void GroupEndpoints::deliverInvitation(const Group& group, std::uint64_t userId) {
    const auto invited = storage_->userWithId(userId);
    if (!invited || invited->incomingFolderId == 0) {
        return;
    }
    StorageModel::NewDocument message{"invitation-" + std::to_string(group.id), "text/plain", 0, {}};
    message.metadata["group"] = {std::to_string(group.id), true};
    message.metadata["groupname"] = {group.name, true};
    message.category = "invitation";
    storage_->addDocument(invited->incomingFolderId, std::move(message));
}

// A group as the creation and join answers give it, seen by `userId`.
std::string GroupEndpoints::groupXml(const Group& group, std::uint64_t userId) const {
    // Stays empty when `userId` is no member. Both callers add the user to the group first, so
    // their answers carry the alias.
    std::string alias;
    for (const auto& member : group.members) {
        if (member.id == userId) {
            alias = member.alias;
        }
    }
    return "<group id=\"" + std::to_string(group.id) + "\" name=\"" + Xml::escaped(group.name) +
           "\" driveId=\"" + std::to_string(group.driveId) + "\" folderId=\"" + std::to_string(group.folderId) +
           "\" memberId=\"" + std::to_string(group.memberId) + "\" alias=\"" + Xml::escaped(alias) +
           "\" owner=\"" + (group.ownerId == userId ? "true" : "false") + "\"/>";
}

// --- Dispatch ----------------------------------------------------------------------------

std::optional<Reply> GroupEndpoints::answer(const RecordedRequest& request) {
    const std::string action = request.soapAction();
    const auto& actions = groupActions();
    if (request.method != "POST" ||
        std::find(actions.begin(), actions.end(), action) == actions.end()) {
        // Leaves the request to the other routes. This test has to precede the one for the user,
        // or requests meant for another route would be refused here.
        return std::nullopt;
    }
    const auto user = request.authenticated ? storage_->user(request.authenticatedUser)
                                            : std::nullopt;
    // A name that authenticated but is unknown to the storage is refused in the same way as a
    // request without a valid digest.
    if (!user) {
        return Xml::refusal(service_);
    }
    // Poco exceptions raised while the body is parsed or read become a 400 here instead of leaving
    // the route; the lock guard in dispatch() frees the mutex on the way out.
    try {
        return dispatch(action, user->id, request.body);
    } catch (const Poco::Exception& error) {
        return groupBadRequest("Malformed request: " + error.displayText());
    }
}

// The order of the branches decides who may do what. Those up to listRoleUsers are open to users
// who do not own the group, each with its own checks; the owner test after them guards all the
// rest. A new action must be placed on the right side of that test.
Reply GroupEndpoints::dispatch(const std::string& action, std::uint64_t userId,
                               const std::string& text) {
    // Parsed before the lock is taken, so that a long or malformed body does not hold up other
    // requests.
    const Xml::Body body(text);
    const auto ok = [&action] { return Xml::soapAnswer(action, "SUCCESS"); };
    std::lock_guard<std::mutex> lock(groupsMutex_);

    if (action == "createGroup") {
        const Poco::XML::Element* element = body.first("group");
        // getAttribute() gives an empty string for a missing attribute, so a missing name is
        // refused like an empty one; the same goes for visibility and application below.
        if (element == nullptr || element->getAttribute("name").empty()) {
            return groupBadRequest("A group needs a name");
        }
        Group group;
        group.name = element->getAttribute("name");
        group.parentId = Xml::number(element->getAttribute("parentId"));
        group.ownerId = userId;
        group.ownerAlias = element->getAttribute("ownerAlias");
        group.visibility = element->getAttribute("visibility");
        group.application = element->getAttribute("application");
        static const std::set<std::string> visibilities = {"public", "private"};
        static const std::set<std::string> applications = {"open", "invite", "review", "closed"};
        if (!visibilities.count(group.visibility) || !applications.count(group.application)) {
            return groupBadRequest("Unknown visibility or application");
        }
        // Parent 0 makes a top-level group. Any other parent must be stored already and so has a
        // smaller id than the new group, which isBelow() relies on to end its walk.
        if (group.parentId != 0 && find(group.parentId) == nullptr) {
            return notFound("No group " + std::to_string(group.parentId));
        }
        // Names are compared exactly and among siblings only: "Staff" and "staff" may stand side
        // by side, and a name may recur under another parent.
        for (const auto& entry : groups_) {
            if (entry.second.parentId == group.parentId && entry.second.name == group.name) {
                return conflict("A group " + group.name + " exists here already");
            }
        }
        // `group` is moved from here, so the answer is built from the stored group, which also has
        // the new ids.
        const std::uint64_t groupId = addGroupLocked(std::move(group));
        return Xml::soapAnswer(action, groupXml(groups_.at(groupId), userId));
    }

    if (action == "queryGroupDB") {
        const std::uint64_t below = body.id("group");
        // An id that is not in groups_ is still accepted when it is the group of the caller's own
        // tenant, so a search may start from there. Any other unknown id is a 404.
        if (below != 0 && find(below) == nullptr) {
            const auto user = storage_->userWithId(userId);
            const auto tenant = user ? storage_->tenant(user->tenant) : std::nullopt;
            if (!tenant || tenant->groupId != below) {
                return notFound("No group " + std::to_string(below));
            }
        }
        const std::string query = Poco::toLower(body.text("query"));
        const std::string order = body.text("order");
        std::vector<const Group*> found;
        for (auto& entry : groups_) {
            Group& group = entry.second;
            // A private group that the caller does not belong to is left out silently, so the
            // answer does not reveal that it exists.
            const bool visible = group.visibility == "public" || memberOf(group, userId);
            // An empty query is found at position 0 of any name and so filters nothing.
            if ((below == 0 || isBelow(group.id, below)) && visible &&
                Poco::toLower(group.name).find(query) != std::string::npos) {
                found.push_back(&group);
            }
        }
        using Key = std::tuple<std::string, std::uint64_t, std::uint64_t>;
        // Three parts let one comparison serve every order: by name the time is 0, by time the
        // name is empty, and the id settles ties. An unknown order sorts by creation. For
        // "updated", group 11 at tick 5 and group 12 at tick 3 give ("", 5, 11) and ("", 3, 12),
        // so 12 comes first.
        const auto key = [&order](const Group* g) {
            if (order == "name" || order == "title") return Key{Poco::toLower(g->name), 0, g->id};
            return Key{std::string(), order == "updated" ? g->updated : g->created, g->id};
        };
        std::sort(found.begin(), found.end(),
                  [&key](const Group* a, const Group* b) { return key(a) < key(b); });
        // Only the text "0" turns the order round; ids that settled a tie are then reversed too.
        if (body.text("ascending") == "0") {
            std::reverse(found.begin(), found.end());
        }
        const std::size_t offset = Xml::number(body.text("offset"));
        const std::size_t count = Xml::number(body.text("count"));
        std::string entries;
        // A count of 0 means no limit. With five groups found, offset 2 and count 2 give indexes 2
        // and 3; an offset of 5 or more gives an empty feed.
        for (std::size_t i = offset; i < found.size() && (count == 0 || i < offset + count); ++i) {
            const Group& group = *found[i];
            entries += "<atom:entry><atom:title>" + Xml::escaped(group.name) +
                       "</atom:title><atom:published>" + Xml::isoTime(group.created) +
                       "</atom:published><atom:updated>" + Xml::isoTime(group.updated) +
                       "</atom:updated><atom:author><atom:name>" +
                       Xml::escaped(group.ownerAlias) + "</atom:name></atom:author><dc:pgroup>" +
                       std::to_string(group.parentId) + "</dc:pgroup><dc:group>" + std::to_string(group.id) +
                       "</dc:group></atom:entry>";
        }
        return Xml::soapAnswer(action, "<atom:feed>" + entries + "</atom:feed>");
    }

    // Every other action names its group in the first "group" element, except removeGroup
    // and renameGroup, which name the group acted on as "childGroup".
    const bool onChild = action == "removeGroup" || action == "renameGroup";
    const std::uint64_t groupId = body.id(onChild ? "childGroup" : "group");
    Group* group = find(groupId);
    // For the two child actions "group" must be the direct parent of "childGroup"; naming a more
    // distant ancestor gives a 404.
    if (group == nullptr || (onChild && group->parentId != body.id("group"))) {
        return notFound("No group " + std::to_string(groupId) + (onChild ? " below " + std::to_string(body.id("group")) : ""));
    }
    const bool owner = group->ownerId == userId;
    // The user acted on, as opposed to `userId`, who is asking.
    const std::uint64_t subject = body.id("user");

    if (action == "requestGroupMembership") {
        // Tested before anything else, so that neither an open group nor an old invitation lets a
        // banned user back in.
        if (isBanned(*group, userId)) return forbidden("You are banned from this group");
        if (memberOf(*group, userId)) return conflict("You are a member already");
        const std::string alias = body.text("alias");
        auto invited = std::find_if(group->invitations.begin(), group->invitations.end(),
                                    [userId](const auto& i) { return i.first == userId; });
        // An invitation admits the user whatever `application` says, and joining uses it up. It is
        // erased for an open group too, or the new member would still appear in listInvitedUsers.
        if (group->application == "open" || invited != group->invitations.end()) {
            if (invited != group->invitations.end()) {
                group->invitations.erase(invited);
            }
            group->members.push_back(Member{userId, alias});
            return Xml::soapAnswer(action, groupXml(*group, userId));
        }
        // One request per user may wait here. Accepting or rejecting erases it, so a rejected user
        // can ask again.
        if (group->application == "review") {
            for (const auto& request : group->requests) {
                if (request.userId == userId) return conflict("Your request is pending already");
            }
            group->requests.push_back(JoinRequest{userId, alias, body.text("comment"), tick()});
            return Xml::soapAnswer(action, "Group request accepted");
        }
        return forbidden("This group takes members by invitation only");
    }
    if (action == "leaveGroup") {
        // Kicking and banning refuse the owner as well. No action hands ownership over, so a group
        // whose owner had gone would have no member able to administer it.
        if (owner) return forbidden("The owner cannot leave the group");
        if (!memberOf(*group, userId)) return notFound("You are no member");
        dropMember(*group, userId);
        return ok();
    }
    if (action == "listGroupUsers") {
        if (group->visibility != "public" && !memberOf(*group, userId)) {
            return forbidden("The group is private");
        }
        return Xml::soapAnswer(action, usersXml(group->members));
    }
    if (action == "listRoles" || action == "listContactRoles") {
        std::string xml = "<group id=\"" + std::to_string(group->id) + "\" name=\"" + Xml::escaped(group->name) + "\">";
        for (const auto& role : group->roles) {
            xml += "<group id=\"" + std::to_string(role.id) + "\" name=\"" + Xml::escaped(role.name) +
                   "\" role=\"" + Xml::escaped(role.role) + "\"/>";
        }
        return Xml::soapAnswer(action, xml + "</group>");
    }
    if (action == "listRoleUsers") {
        Role* role = roleOf(*group, body.id("role"));
        if (role == nullptr) return notFound("No role " + std::to_string(body.id("role")));
        // Going through the members supplies the aliases, gives the users in the order they joined
        // the group, and leaves out role ids that belong to no member.
        std::vector<Member> members;
        for (const auto& member : group->members) {
            if (inRole(*role, member.id)) members.push_back(member);
        }
        return Xml::soapAnswer(action, usersXml(members));
    }

    // Everything below administers the group.
    if (!owner) {
        // Ownership alone counts: holding the "admin" role does not open these actions. For
        // removeGroup and renameGroup it is the child's owner who is meant, not the parent's.
        return forbidden("Only the group's owner may do this");
    }
    if (action == "removeGroup") {
        // Ids are collected before anything is erased, because isBelow() walks through groups_:
        // erasing a parent during the scan would cut its descendants off and leave them behind.
        // `group` dangles after the erasing, so nothing may read it from then on.
        std::vector<std::uint64_t> doomed;
        for (const auto& entry : groups_) {
            if (entry.first == groupId || isBelow(entry.first, groupId)) doomed.push_back(entry.first);
        }
        for (const std::uint64_t doomedId : doomed) groups_.erase(doomedId);
        return ok();
    }
    if (action == "renameGroup") {
        const std::string name = body.text("newName");
        if (name.empty()) return groupBadRequest("A group needs a name");
        group->name = name;
        // Renaming is the only action that moves `updated`; changes to members or roles leave the
        // group's place in that order alone.
        group->updated = tick();
        return ok();
    }
    if (action == "inviteGroupUser") {
        if (memberOf(*group, subject)) return conflict("User " + std::to_string(subject) + " is a member");
        for (const auto& invitation : group->invitations) {
            if (invitation.first == subject) return conflict("User " + std::to_string(subject) + " is invited");
        }
        // The checks above come before this, so a repeated call does not put a second message in
        // the user's folder.
        group->invitations.emplace_back(subject, body.text("comment"));
        deliverInvitation(*group, subject);
        return ok();
    }
    if (action == "acceptJoinGroupRequest" || action == "rejectJoinGroupRequest") {
        auto request = std::find_if(group->requests.begin(), group->requests.end(),
                                    [subject](const auto& r) { return r.userId == subject; });
        if (request == group->requests.end()) return notFound("No request of user " + std::to_string(subject));
        // The alias comes from the request, so the member is added before the request is erased.
        if (action == "acceptJoinGroupRequest") group->members.push_back(Member{subject, request->alias});
        group->requests.erase(request);
        return ok();
    }
    if (action == "listJoinGroupRequests") {
        std::string xml = "<requests>";
        for (const auto& request : group->requests) {
            xml += "<request userId=\"" + std::to_string(request.userId) + "\" alias=\"" +
                   Xml::escaped(request.alias) + "\" comment=\"" + Xml::escaped(request.comment) +
                   "\" date=\"" + Xml::isoTime(request.date) + "\"/>";
        }
        return Xml::soapAnswer(action, xml + "</requests>");
    }
    if (action == "listInvitedUsers") {
        std::string xml = "<users>";
        for (const auto& [invitedId, comment] : group->invitations) {
            xml += "<user id=\"" + std::to_string(invitedId) + "\" comment=\"" + Xml::escaped(comment) + "\"/>";
        }
        return Xml::soapAnswer(action, xml + "</users>");
    }
    if (action == "createRole") {
        const std::string name = body.text("name");
        if (name.empty()) return groupBadRequest("A role needs a name");
        for (const auto& role : group->roles) {
            if (role.name == name) return conflict("A role " + name + " exists already");
        }
        group->roles.push_back(Role{nextId(), name, "Custom", {}});
        // Taken after the push_back, which may move the whole vector and would leave an earlier
        // reference dangling.
        const Role& role = group->roles.back();
        return Xml::soapAnswer(action, "<group id=\"" + std::to_string(role.id) + "\" name=\"" +
                                           Xml::escaped(role.name) + "\" role=\"Custom\"/>");
    }
    // Null when no role matches. The test below covers just the three actions that use it; the
    // branches after those must not touch it.
    Role* role = roleOf(*group, body.id("role"));
    if (action == "addRoleMember" || action == "removeRoleMember" || action == "removeRole") {
        if (role == nullptr) return notFound("No role " + std::to_string(body.id("role")));
    }
    if (action == "addRoleMember") {
        // Only members may hold a role, which matches dropMember() clearing the roles of a user
        // who goes.
        if (!memberOf(*group, subject)) return notFound("User " + std::to_string(subject) + " is no member");
        if (inRole(*role, subject)) return conflict("User " + std::to_string(subject) + " has the role");
        role->members.push_back(subject);
        return ok();
    }
    if (action == "removeRoleMember") {
        if (!inRole(*role, subject)) return notFound("User " + std::to_string(subject) + " lacks the role");
        role->members.erase(std::remove(role->members.begin(), role->members.end(), subject),
                            role->members.end());
        return ok();
    }
    if (action == "removeRole") {
        // createRole gives its roles "Custom"; the two that a group starts with carry "admin" and
        // "member" and are refused here.
        if (role->role != "Custom") return forbidden("Built-in roles stay");
        // Copied out because `role` points into the vector that remove_if shifts: reading role->id
        // in the predicate could compare with another role's id.
        const std::uint64_t roleId = role->id;
        group->roles.erase(std::remove_if(group->roles.begin(), group->roles.end(),
                                          [roleId](const Role& r) { return r.id == roleId; }),
                           group->roles.end());
        return ok();
    }
    if (action == "kickGroupUser" || action == "banGroupUser") {
        if (subject == group->ownerId) return forbidden("The owner stays");
        // May be null for a ban: a user can be banned without having joined, and the ban then has
        // an empty alias.
        const Member* member = memberOf(*group, subject);
        if (action == "kickGroupUser") {
            if (member == nullptr) return notFound("User " + std::to_string(subject) + " is no member");
            dropMember(*group, subject);
            return ok();
        }
        if (isBanned(*group, subject)) return conflict("User " + std::to_string(subject) + " is banned");
        group->bans.push_back(
            Ban{subject, member ? member->alias : std::string(), userId, tick(), body.text("reason")});
        // Must follow the push_back above, which still reads the alias through `member`; dropping
        // the member invalidates that pointer.
        dropMember(*group, subject);
        return ok();
    }
    if (action == "unbanGroupUser") {
        if (!isBanned(*group, subject)) return notFound("User " + std::to_string(subject) + " is not banned");
        // Lifting a ban does not bring back membership or roles; the user has to join again.
        group->bans.erase(std::remove_if(group->bans.begin(), group->bans.end(),
                                         [subject](const Ban& b) { return b.userId == subject; }),
                          group->bans.end());
        return ok();
    }
    // listBannedUsers, the last action left.
    std::string xml = "<users>";
    // The alias shown is the one copied when the ban was made, since a banned user is no longer in
    // group->members to look it up.
    for (const auto& ban : group->bans) {
        xml += "<user id=\"" + std::to_string(ban.userId) + "\" name=\"" + Xml::escaped(ban.alias) +
               "\" bannedBy=\"" + std::to_string(ban.by) + "\" bannedDate=\"" + Xml::isoTime(ban.date) +
               "\" bannedReason=\"" + Xml::escaped(ban.reason) + "\"/>";
    }
    return Xml::soapAnswer(action, xml + "</users>");
}

}  // namespace vt::testing
