/*
 * Keeps containers by id in containers_, and beside them two indexes of the live ones,
 * liveChildren_ and names_, which link() and unlink() change together. The indexes go by the
 * parent and name a container holds at that moment, so place() and remove() unlink before they
 * change a field, and restore() links after. Removal marks one container only: what lies below
 * keeps its flag and its index entries, and live() and reachable() find the removed ancestor by
 * walking up the parents.
 */
#include "model/FolderTree.h"

#include <algorithm>
#include <cctype>

namespace vt::testing {

namespace {

std::string sortKey(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void FolderTree::add(const Container& container) {
    auto& stored = containers_[container.id];
    stored = std::make_unique<Container>(container);
    stored->deleted = false;
    link(*stored);
}

FolderTree::Container* FolderTree::find(std::uint64_t id) {
    const auto found = containers_.find(id);
    return found == containers_.end() ? nullptr : found->second.get();
}

const FolderTree::Container* FolderTree::find(std::uint64_t id) const {
    const auto found = containers_.find(id);
    return found == containers_.end() ? nullptr : found->second.get();
}

FolderTree::Container* FolderTree::live(std::uint64_t id) {
    // What lies in a removed folder is removed with it until a restore brings it back.
    Container* container = find(id);
    return container == nullptr || !reachable(id) ? nullptr : container;
}

std::vector<const FolderTree::Container*> FolderTree::liveChildren(std::uint64_t parentId) const {
    std::vector<const Container*> children;
    const auto listed = liveChildren_.find(parentId);
    if (listed == liveChildren_.end()) {
        return children;
    }
    for (const std::uint64_t id : listed->second) {
        // A container never lists itself, whatever a damaged request made of it.
        if (id != parentId) children.push_back(find(id));
    }
    std::sort(children.begin(), children.end(), [](const Container* a, const Container* b) {
        const std::string left = sortKey(a->name);
        const std::string right = sortKey(b->name);
        // Keys that are equal, such as those of "Docs" and "docs", fall back to the id, which
        // makes the order total and repeatable.
        return left != right ? left < right : a->id < b->id;
    });
    return children;
}

std::size_t FolderTree::liveChildCount(std::uint64_t parentId) const {
    const auto listed = liveChildren_.find(parentId);
    if (listed == liveChildren_.end()) return 0;
    // The set may hold the parent's own id, which liveChildren() skips, so it is taken off here:
    // {5, 7, 8} under parent 5 counts 2.
    return listed->second.size() - listed->second.count(parentId);
}

bool FolderTree::taken(std::uint64_t parentId, const std::string& name) const {
    return names_.taken(parentId, name);
}

bool FolderTree::isBelow(std::uint64_t candidate, std::uint64_t ancestor) const {
    // Bounded by the number of containers, so a damaged tree cannot loop for ever.
    for (std::size_t steps = 0; steps <= containers_.size() && candidate != 0; ++steps) {
        if (candidate == ancestor) {
            return true;
        }
        const Container* container = find(candidate);
        if (container == nullptr) {
            return false;
        }
        candidate = container->parentId;
    }
    return false;
}

bool FolderTree::reachable(std::uint64_t id) const {
    // A chain of n containers reaches parent 0 in n steps, so the bound of n + 1 runs out only on
    // a cycle; `id` is then not 0 and the answer is false. Id 0 itself counts as reachable.
    for (std::size_t steps = 0; steps <= containers_.size() && id != 0; ++steps) {
        const Container* container = find(id);
        if (container == nullptr || container->deleted) return false;
        id = container->parentId;
    }
    return id == 0;
}

void FolderTree::place(Container& container, std::uint64_t parentId, const std::string& name) {
    // This must come first: unlink() looks up the old parent and name, which the next two lines
    // overwrite.
    unlink(container);
    container.parentId = parentId;
    container.name = name;
    link(container);
}

void FolderTree::remove(Container& container) {
    unlink(container);
    container.deleted = true;
}

void FolderTree::restore(Container& container, const std::string& name) {
    container.deleted = false;
    container.name = name;
    link(container);
}

void FolderTree::link(const Container& container) {
    liveChildren_[container.parentId].insert(container.id);
    names_.add(container.parentId, container.name);
}

void FolderTree::unlink(const Container& container) {
    const auto listed = liveChildren_.find(container.parentId);
    if (listed != liveChildren_.end()) {
        listed->second.erase(container.id);
        if (listed->second.empty()) liveChildren_.erase(listed);
    }
    names_.remove(container.parentId, container.name);
}

}  // namespace vt::testing
