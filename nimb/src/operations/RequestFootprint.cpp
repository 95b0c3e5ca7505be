#include "operations/RequestFootprint.h"

#include <algorithm>
#include <functional>

#include "operations/Operation.h"
#include "records/OperationCode.h"

namespace NIMB {

namespace {

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return id != 0 && std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What two requests may meet on; kept apart so that equal numbers in two roles do not meet.
enum class Role : std::uint64_t { Item = 1, Group, NameFreedIn, FolderIn, DocumentIn, DocumentNamed };

std::uint64_t key(Role role, std::uint64_t first, std::uint64_t second = 0) {
    // splitmix64's finaliser: the roles and ids land far apart.
    std::uint64_t x = first * 0x9E3779B97F4A7C15ULL ^ (second + static_cast<std::uint64_t>(role) * 0xBF58476D1CE4E5B9ULL);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

bool RequestFootprint::isTransfer() const { return isTransferCode(code); }

std::vector<std::uint64_t> RequestFootprint::named() const {
    std::vector<std::uint64_t> ids;
    ids.reserve(3 + listed.size());
    for (std::uint64_t id : {item, container, leaves}) {
        if (id != 0) ids.push_back(id);
    }
    for (std::uint64_t id : listed) {
        if (id != 0) ids.push_back(id);
    }
    return ids;
}

std::vector<std::uint64_t> RequestFootprint::groups() const {
    std::vector<std::uint64_t> ids;
    if (group == 0 && groupAbove == 0) return ids;
    ids.reserve(2);
    for (std::uint64_t id : {group, groupAbove}) {
        if (id != 0) ids.push_back(id);
    }
    return ids;
}

std::vector<std::uint64_t> RequestFootprint::awaited() const {
    std::vector<std::uint64_t> ids = named();
    if (makesItsItem && item != 0) {
        ids.erase(std::remove(ids.begin(), ids.end(), item), ids.end());
    }
    for (std::uint64_t id : {group, groupAbove}) {
        if (id != 0) ids.push_back(id);
    }
    return ids;
}

bool RequestFootprint::names(std::uint64_t id) const {
    if (id == 0) return false;
    return id == item || id == container || id == leaves || contains(listed, id) ||
           contains(within, id);
}

bool RequestFootprint::related(const RequestFootprint& other) const {
    const auto oneWay = [](const RequestFootprint& a, const RequestFootprint& b) {
        // A removal or move of a container takes along everything inside it: what the cache
        // knew to lie below it when a request was made keeps its order with it.
        const bool takesItsInside =
            a.itemIsFolder && (a.code == OperationCode::Remove || a.code == OperationCode::Move);
        if (a.item != 0 &&
            (a.item == b.item || a.item == b.container || a.item == b.leaves ||
             contains(b.listed, a.item) || (takesItsInside && contains(b.within, a.item)))) {
            return true;
        }
        // A listing keeps its order with changes of the containers it lists themselves; what
        // changes inside them meets its answer in the cache, whichever the service saw first.
        return std::any_of(a.listed.begin(), a.listed.end(),
                           [&](std::uint64_t id) { return id != 0 && id == b.item; });
    };
    return oneWay(*this, other) || oneWay(other, *this);
}

std::uint64_t RequestFootprint::containerGainingName() const {
    if (kind != OperationKind::File && kind != OperationKind::Folder) return 0;
    switch (code) {
    case OperationCode::Create:
    case OperationCode::Upload:
    case OperationCode::CopyDocument:
    case OperationCode::Rename:
    case OperationCode::Move:
        return container;
    default:
        return 0;
    }
}

std::uint64_t RequestFootprint::containerLosingName() const {
    if (kind != OperationKind::File && kind != OperationKind::Folder) return 0;
    switch (code) {
    case OperationCode::Remove:
    case OperationCode::Rename:
        return container;
    case OperationCode::Move:
        return leaves;
    default:
        return 0;
    }
}

bool RequestFootprint::freesANameFor(const RequestFootprint& other) const {
    // Documents and folders are compared each with their own kind only.
    if (kind != other.kind) return false;
    const std::uint64_t losing = containerLosingName();
    return losing != 0 && losing == other.containerGainingName();
}

bool RequestFootprint::removesGroupsBelow() const {
    return kind == OperationKind::Group && code == OperationCode::Remove && group != 0;
}

bool RequestFootprint::mustFollow(const RequestFootprint& earlier) const {
    // Requests that change nothing may cross each other whatever they name.
    if (!changes && !earlier.changes) return false;
    // Renames, roles, members and the removal of one group reach it in the caller's order.
    if (group != 0 && group == earlier.group) return true;
    // So do the removal of a group and a request about a group below it, either way round.
    if ((removesGroupsBelow() && contains(earlier.groupsWithin, group)) ||
        (earlier.removesGroupsBelow() && contains(groupsWithin, earlier.group))) {
        return true;
    }
    // One request about what the other names, in any role: a creation in a container before
    // its removal, a share of an item before the item's removal, a listing before the removal
    // of what it lists.
    if (related(earlier)) return true;
    // A removal, rename or move may free the very name another request puts into that
    // container, and the record does not always say which name it frees. Overtaken, the
    // removal would take away the document just made (a creation replaces a namesake), or
    // the creation would be refused a name that was about to be free.
    if (freesANameFor(earlier) || earlier.freesANameFor(*this)) return true;
    // Records are compared as the operations hold them: a creation carries no id of its own,
    // so two creations of documents of one name, or of folders in one container, serialise.
    if (container == 0 || container != earlier.container) return false;
    if (kind == OperationKind::File && earlier.kind == OperationKind::File) {
        return name == earlier.name || code == OperationCode::Rename ||
               earlier.code == OperationCode::Rename;
    }
    return kind == OperationKind::Folder && earlier.kind == OperationKind::Folder;
}

RequestFootprint::Meeting RequestFootprint::meeting() const {
    // Each clause of `mustFollow`, in its order, as the keys of the pairs it can hold for.
    // The scheduler keeps a queued request's keys until it starts: room for as many as
    // the clauses below can give, made once, where growing them made three or four blocks.
    Meeting meeting;
    meeting.offered.reserve(5);
    meeting.sought.reserve(7 + groupsWithin.size() + listed.size() + within.size());
    const auto both = [&](std::uint64_t k) {
        meeting.offered.push_back(k);
        meeting.sought.push_back(k);
    };
    if (group != 0) both(key(Role::Group, group));
    // A removal offers its group's key above; what lies below a group seeks it.
    for (std::uint64_t id : groupsWithin) {
        if (id != 0) meeting.sought.push_back(key(Role::Group, id));
    }
    // `related`: the item of one is named by the other in some role.
    if (item != 0) meeting.offered.push_back(key(Role::Item, item));
    for (std::uint64_t id : {item, container, leaves}) {
        if (id != 0) meeting.sought.push_back(key(Role::Item, id));
    }
    for (const std::vector<std::uint64_t>* ids : {&listed, &within}) {
        for (std::uint64_t id : *ids) {
            if (id != 0) meeting.sought.push_back(key(Role::Item, id));
        }
    }
    // `freesANameFor`: where one takes a name out of is where the other puts one in.
    if (const std::uint64_t losing = containerLosingName(); losing != 0) {
        meeting.offered.push_back(key(Role::NameFreedIn, losing, static_cast<std::uint64_t>(kind)));
    }
    if (const std::uint64_t gaining = containerGainingName(); gaining != 0) {
        meeting.sought.push_back(key(Role::NameFreedIn, gaining, static_cast<std::uint64_t>(kind)));
    }
    // One container: every folder request with every other; documents by name, and a rename
    // with every document.
    if (container != 0 && kind == OperationKind::Folder) both(key(Role::FolderIn, container));
    if (container != 0 && kind == OperationKind::File) {
        both(key(Role::DocumentNamed, container, std::hash<std::string>{}(name)));
        meeting.offered.push_back(key(Role::DocumentIn, container));
        if (code == OperationCode::Rename) meeting.sought.push_back(key(Role::DocumentIn, container));
    }
    return meeting;
}

}  // namespace NIMB
