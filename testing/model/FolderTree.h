#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/ChildNames.h"

namespace vt::testing {

// The containers of a storage model, live and removed (a removed one can be restored), with
// the live children of each container kept apart: listing a container, or finding whether a
// name is taken in it, costs what it holds, however many containers came and went.
//
// Thread safety: callers synchronise (the storage model holds its lock).
class FolderTree {
public:
    struct Container {
        std::uint64_t id = 0;
        std::uint64_t parentId = 0;
        std::uint64_t ownerId = 0;
        std::string name;
        std::string system;
        std::uint64_t created = 0;
        std::uint64_t updated = 0;
        bool deleted = false;
    };

    // Stores a live container under its id.
    void add(const Container& container);
    Container* find(std::uint64_t id);
    const Container* find(std::uint64_t id) const;
    // The container when neither it nor any container above it is removed.
    Container* live(std::uint64_t id);
    // The live sub-containers, in lower-case name order, then by id.
    std::vector<const Container*> liveChildren(std::uint64_t parentId) const;
    std::size_t liveChildCount(std::uint64_t parentId) const;
    bool taken(std::uint64_t parentId, const std::string& name) const;
    // Whether `candidate` is `ancestor` or lies below it.
    bool isBelow(std::uint64_t candidate, std::uint64_t ancestor) const;

    // Changes of a stored container that keep the children apart. `container` is one of the
    // tree's: the first two need it live, restore removed.
    void place(Container& container, std::uint64_t parentId, const std::string& name);
    void remove(Container& container);
    void restore(Container& container, const std::string& name);

    // How many containers the tree holds.
    std::size_t size() const { return containers_.size(); }
    // Whether the container and every container above it are live.
    bool reachable(std::uint64_t id) const;

private:
    void link(const Container& container);
    void unlink(const Container& container);

    std::map<std::uint64_t, std::unique_ptr<Container>> containers_;
    // The ids of the live children, per parent; a parent without any has no entry.
    std::unordered_map<std::uint64_t, std::set<std::uint64_t>> liveChildren_;
    ChildNames names_;
};

}  // namespace vt::testing
