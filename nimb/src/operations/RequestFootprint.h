#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NIMB {

// What a request names, by role: the one place both the pending queue (which holds a request
// while an id it needs is temporary, and behind earlier held work) and the scheduler (which
// starts it only after the earlier requests it must follow have been answered) read. Each kind
// of operation states its own (`Operation::footprint`), so a kind added later takes part in
// both decisions at once.
//
// Ids of items (documents, folders) share one space; group ids are another and are compared
// only with group ids.
struct RequestFootprint {
    std::int32_t kind = 0;  // the operation's `type()`
    std::int32_t code = 0;  // its operation code
    // The document or folder the request is about (a share's, access list's or publication's
    // item too); 0 for none. A creation's record may carry 0 or its temporary id here.
    std::uint64_t item = 0;
    bool itemIsFolder = false;
    // The container the item is in, or goes into for a creation or a move.
    std::uint64_t container = 0;
    // The container a move takes the item out of.
    std::uint64_t leaves = 0;
    // The containers a listing, search or path look-up lists.
    std::vector<std::uint64_t> listed;
    // The group a group, role or membership request is about (a creation: the group it is made
    // under; a search: the group it searches below).
    std::uint64_t group = 0;
    // The group above `group` that a rename or removal carries too; it plays no part in order.
    std::uint64_t groupAbove = 0;
    // The groups above `group`, as the session knew them when the request was made: the
    // removal of one of them takes `group` along, so the two keep their order. Never sent.
    std::vector<std::uint64_t> groupsWithin;
    // Whether the request makes its item: the item's id is then not one it waits for.
    bool makesItsItem = false;
    // Whether the request changes what the service holds: two requests that change nothing
    // may run side by side whatever they name.
    bool changes = false;
    // The name a document request puts into or takes out of its container.
    std::string name;
    // The containers above the item or the listed containers, as the cache knew them when the
    // request was made: a removal or move of one of them and this request keep their order.
    std::vector<std::uint64_t> within;

    bool isTransfer() const;
    // Every item id named in any role but `within`; no 0.
    std::vector<std::uint64_t> named() const;
    // The group ids the request carries (`group`, `groupAbove`); no 0.
    std::vector<std::uint64_t> groups() const;
    // The ids the request carries to the service and so must be server ids: `named` but the
    // item it makes, and `groups`. Temporary ids are unique across items and groups, so the
    // queue waits for either alike.
    std::vector<std::uint64_t> awaited() const;
    // Whether `id` is named in any role, `within` included.
    bool names(std::uint64_t id) const;
    // Whether a request with this footprint, made after `earlier`, must reach the service
    // after it (and so wait while `earlier` is held or running unanswered).
    bool mustFollow(const RequestFootprint& earlier) const;

    // Keys that let a queue find the requests one must follow without comparing it with all:
    // whenever `a.mustFollow(b)`, a key one of them seeks is among those the other offers.
    // Keys are hashes, so two unrelated requests may meet as well; `mustFollow` decides.
    struct Meeting {
        std::vector<std::uint64_t> offered;
        std::vector<std::uint64_t> sought;
    };
    Meeting meeting() const;

private:
    // Whether either request's item is named by the other in any role (a removal or move of
    // a container also by what lies within it), or is a container the other lists.
    bool related(const RequestFootprint& other) const;
    // The container this request puts a name into, and the one it takes a name out of; 0 for
    // none.
    std::uint64_t containerGainingName() const;
    std::uint64_t containerLosingName() const;
    bool freesANameFor(const RequestFootprint& other) const;
    // Whether this removes a group, and with it every group below.
    bool removesGroupsBelow() const;
};

}  // namespace NIMB
