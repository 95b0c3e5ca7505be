#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "internal/queries/GroupFilter.h"
#include "internal/queries/GroupQueryResult.h"

namespace VTN {

class Group;

// The group search result the group manager builds and fills from a search answer: the result
// together with the filter of its search.
//
// Callers synchronise (see GroupQueryResult): the manager fills it under its own mutex before
// handing it out.
//
// The placing addGroup never puts public groups first: no filter can ask for it, since
// nothing sets a filter's public-first flag.
class GroupQueryResultInternal : public virtual GroupQueryResult {
public:
    GroupQueryResultInternal() = default;
    explicit GroupQueryResultInternal(GroupFilter filter) : _filter(std::move(filter)) {}
    // Takes the other result's slots (sharing the groups), total and pages, with a default
    // filter.
    explicit GroupQueryResultInternal(const GroupQueryResult& other) : GroupQueryResult(other) {}
    ~GroupQueryResultInternal() override = default;

    GroupFilter filter() const override { return _filter; }

    using GroupQueryResult::totalCount;
    void totalCount(std::uint64_t total) { _total = total; }

    std::vector<PageList::Page> loadedPages() const { return _pages.pages(); }
    std::int64_t intercepts(std::uint64_t offset, std::uint64_t count, std::uint64_t& pageOffset,
                            std::uint64_t& pageCount) const {
        return _pages.intercepts(offset, count, pageOffset, pageCount);
    }
    void addPage(std::uint64_t offset, std::uint64_t count) { _pages.addPage(offset, count); }
    // Whether one loaded page covers the filter's page.
    bool isPageLoaded(GroupFilter filter) const {
        return _pages.isPageLoaded(filter.getOffset(), filter.getCount());
    }

    // Appends the group unless a group with its id is present; a counted group raises the
    // total by one. An empty pointer is ignored.
    void addGroup(std::shared_ptr<Group> group, bool counted);
    // Appends each group not yet present, in order, without counting; a group whose id is
    // already present (or appears earlier in the list) is skipped. The offset is not read.
    void addGroups(std::uint64_t offset, std::vector<std::shared_ptr<Group>> groups);
    // Removes the first slot holding a group with this id; the total goes down by one but
    // never below 0.
    bool removeGroup(std::uint64_t id);
    // Removes the first slot holding a group with the same name (exact) and parent; the total
    // goes down by one but never below 0.
    bool removeGroupByName(const std::shared_ptr<Group>& group);
    // The first group with this id, or empty.
    std::shared_ptr<Group> getGroup(std::uint64_t id) const;
    // Whether the group belongs before the one in the slot at the position: always, unless
    // the order is by title, which compares the names as bytes in the filter's direction.
    // False when the position holds no group.
    bool isBefore(std::uint64_t position, const std::shared_ptr<Group>& group) const;
    // Puts a group the filter matches into the first empty slot; the slot list never grows.
    // The position is not read.
    void addGroup(std::uint64_t position, std::shared_ptr<Group> group);

private:
    GroupFilter _filter;
};

}  // namespace VTN
