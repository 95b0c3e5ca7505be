#include "model/ChildNames.h"

namespace vt::testing {

void ChildNames::add(std::uint64_t parentId, const std::string& name) {
    ++names_[parentId][name];
}

void ChildNames::remove(std::uint64_t parentId, const std::string& name) {
    const auto parent = names_.find(parentId);
    if (parent == names_.end()) {
        return;
    }
    const auto held = parent->second.find(name);
    if (held == parent->second.end()) {
        return;
    }
    if (--held->second == 0) {
        parent->second.erase(held);
        if (parent->second.empty()) {
            names_.erase(parent);
        }
    }
}

bool ChildNames::taken(std::uint64_t parentId, const std::string& name) const {
    const auto parent = names_.find(parentId);
    return parent != names_.end() && parent->second.count(name) != 0;
}

}  // namespace vt::testing
