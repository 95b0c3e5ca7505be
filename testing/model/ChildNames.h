#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vt::testing {

// The names of the live sub-containers of each container, so that whether a name is taken
// in a container costs the same however many children it has. A name may be held by more
// than one child (a move or a rename does not check it), so each is counted.
//
// Thread safety: callers synchronise (the storage model holds its lock).
class ChildNames {
public:
    void add(std::uint64_t parentId, const std::string& name);
    // Forgets one child of that name; one never added is ignored.
    void remove(std::uint64_t parentId, const std::string& name);
    bool taken(std::uint64_t parentId, const std::string& name) const;

private:
    // Per parent id: how many live children hold each name.
    std::unordered_map<std::uint64_t, std::unordered_map<std::string, std::size_t>> names_;
};

}  // namespace vt::testing
