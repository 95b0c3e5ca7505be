/*
 * Tests the result of a group search: a list of slots that hold a group or are empty, a total kept
 * apart from that list, the pages loaded so far and the filter of the search. Adding, removing and
 * sizing work on the slots, while the total follows its own rules for each call. Because the two
 * are independent, several tests set the total by hand and check both. The small helpers build
 * groups and page filters and turn the slots into ids for comparison.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/Group.h"
#include "internal/queries/GroupFilter.h"
#include "internal/queries/GroupQueryResultInternal.h"

namespace {

using VTN::GroupFilter;
using VTN::GroupQueryResultInternal;
using GroupPtr = std::shared_ptr<VTN::Group>;

class NamedGroup : public VTN::Group {
public:
    NamedGroup(std::uint64_t id, std::string name, std::uint64_t parentId = 0)
        : _id(id), _name(std::move(name)), _parentId(parentId) {}
    std::string name() const override { return _name; }
    std::uint64_t id() const override { return _id; }
    std::uint64_t parentId() const override { return _parentId; }

private:
    std::uint64_t _id;
    std::string _name;
    std::uint64_t _parentId;
};

GroupPtr group(std::uint64_t id, std::string name = "g", std::uint64_t parentId = 0) {
    return std::make_shared<NamedGroup>(id, std::move(name), parentId);
}

std::vector<std::uint64_t> ids(const VTN::GroupQueryResult& result) {
    std::vector<std::uint64_t> out;
    // An empty slot becomes 0, so the test groups use ids from 1 up and a 0 in an expected list
    // means a slot without a group.
    for (const auto& slot : result.getGroupsSnapshot()) out.push_back(slot ? slot->id() : 0);
    return out;
}

GroupFilter groupPage(std::uint32_t offset, std::uint32_t count) {
    GroupFilter filter;
    filter.setOffset(offset);
    filter.setCount(count);
    return filter;
}

TEST(GroupQueryResult, NewResultIsEmpty) {
    const GroupQueryResultInternal result;
    EXPECT_EQ(result.GroupsLoaded(), 0u);
    EXPECT_EQ(result.totalCount(), 0u);
    EXPECT_TRUE(result.loadedPages().empty());
    std::uint64_t pageOffset = 5;
    std::uint64_t pageCount = 6;
    EXPECT_EQ(result.intercepts(0, 25, pageOffset, pageCount), -1);
    EXPECT_EQ(pageOffset, 5u);
    EXPECT_EQ(pageCount, 6u);
    EXPECT_FALSE(result.isPageLoaded(groupPage(0, 0)));
    EXPECT_FALSE(result.containsGroup(0));
    EXPECT_EQ(result.getGroup(0), nullptr);
    EXPECT_EQ(result.filter().getCount(), 0u);
    EXPECT_EQ(VTN::GroupQueryResult().filter().getQuery(), "");
}

TEST(GroupQueryResult, PageIsLoadedWhenTheRecordedPageCoversTheFilter) {
    struct Case {
        const char* what;
        // 4294967290 + 10 is 4294967300, which wraps to 4 in 32 bits; 4 lies below the page end
        // 4294967295 and would pass for loaded. The page numbers are 64 bits wide, so the sum has
        // to be as well.
        std::uint64_t pageOffset, pageCount;
        std::uint32_t offset, count;
        bool loaded;
    };
    const Case cases[] = {
        {"inside", 0, 25, 10, 15, true},
        {"one past the end", 0, 25, 10, 16, false},
        {"offset plus count wraps in 32 bits", 4294967290u, 5, 4294967290u, 10, false},
        {"near the top, inside", 4294967290u, 5, 4294967290u, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupQueryResultInternal result(groupPage(c.offset, c.count));
        result.addPage(c.pageOffset, c.pageCount);
        EXPECT_EQ(result.loadedPages(),
                  (std::vector<VTN::PageList::Page>{{c.pageOffset, c.pageCount}}));
        EXPECT_EQ(result.isPageLoaded(result.filter()), c.loaded);
    }
}

TEST(GroupQueryResult, ResultKeepsTheFilterOfItsSearch) {
    GroupFilter filter = groupPage(20, 10);
    filter.setQuery("club");
    filter.order("updated");
    filter.setAscending(true);
    filter.setDeleted(true);
    const GroupQueryResultInternal result(filter);
    const GroupFilter kept = result.filter();
    EXPECT_TRUE(kept.equals(filter));
    // The comparison by equals ignores the page, so offset and count need checks of their own.
    EXPECT_EQ(kept.getOffset(), 20u);
    EXPECT_EQ(kept.getCount(), 10u);
    EXPECT_EQ(kept.getOrder(), "updated");
}

TEST(GroupQueryResult, GroupsAreAddedOncePerId) {
    GroupQueryResultInternal result;
    result.totalCount(2);
    // Six entries give three groups: the repeated 1 and 2 and the null are skipped. The total
    // stays at 2, as this call does not touch it.
    result.addGroups(0, {group(1), group(2), group(1), nullptr, group(3), group(2)});
    EXPECT_EQ(ids(result), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(result.totalCount(), 2u);

    // A second batch skips what is there already, and the first group of an id stays.
    const GroupPtr another1 = group(1, "other");
    result.addGroups(0, {another1, group(4)});
    EXPECT_EQ(ids(result), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(result.getGroup(1)->name(), "g");

    // Group 4 is there already, so nothing is counted in spite of the true. Then 5 raises the
    // total from 2 to 3, 6 is added uncounted because of the false, and null does neither.
    result.addGroup(group(4), true);
    EXPECT_EQ(result.totalCount(), 2u);
    result.addGroup(group(5), true);
    result.addGroup(group(6), false);
    result.addGroup(nullptr, true);
    EXPECT_EQ(ids(result), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(result.totalCount(), 3u);
}

TEST(GroupQueryResult, RemovalsTakeTheFirstMatchAndStopTheTotalAtZero) {
    struct Case {
        const char* what;
        std::uint64_t total;
        bool byName;
        // Targets for removal by name carry id 77, which no held group has, so a match comes from
        // name and parent. A null target is possible just there, as the other path calls id() on
        // it.
        GroupPtr target;
        bool removed;
        std::vector<std::uint64_t> left;
        std::uint64_t totalAfter;
    };
    const Case cases[] = {
        {"by id, absent", 5, false, group(9), false, {1, 2, 3}, 5},
        {"by id, present", 5, false, group(2), true, {1, 3}, 4},
        {"by id, total already 0", 0, false, group(2), true, {1, 3}, 0},
        {"by name, same parent", 5, true, group(77, "b", 10), true, {1, 3}, 4},
        {"by name, other parent", 5, true, group(77, "b", 11), false, {1, 2, 3}, 5},
        {"by name, letter case differs", 5, true, group(77, "B", 10), false, {1, 2, 3}, 5},
        {"by name, total already 0", 0, true, group(77, "c", 10), true, {1, 2}, 0},
        {"by name, empty pointer", 5, true, nullptr, false, {1, 2, 3}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupQueryResultInternal result;
        result.addGroups(0, {group(1, "a", 10), group(2, "b", 10), group(3, "c", 10)});
        // Set after the adding and with no regard to the three groups, so a case can start with 0.
        // Removing group 2 then still works and the total stays 0 instead of wrapping below zero.
        result.totalCount(c.total);
        const bool removed = c.byName ? result.removeGroupByName(c.target)
                                      : result.removeGroup(c.target->id());
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(ids(result), c.left);
        EXPECT_EQ(result.totalCount(), c.totalAfter);
    }
}

TEST(GroupQueryResult, InitGroupsSizesTheSlotsToTheTotal) {
    GroupQueryResultInternal result;
    result.addGroup(group(7), false);
    result.totalCount(3);
    // The one group keeps its place and the list is padded with empty slots up to the total: 3
    // gives 7, empty, empty.
    result.initGroups();
    EXPECT_EQ(ids(result), (std::vector<std::uint64_t>{7, 0, 0}));
    EXPECT_EQ(result.GroupsLoaded(), 3u);
    EXPECT_TRUE(result.containsGroup(7));
    EXPECT_FALSE(result.containsGroup(0));
    EXPECT_EQ(result.getGroup(0), nullptr);
    // Empty slots show as 0 in ids(), but id 0 must not find or remove one.
    EXPECT_FALSE(result.removeGroup(0));

    result.totalCount(1);
    result.initGroups();
    EXPECT_EQ(ids(result), (std::vector<std::uint64_t>{7}));
}

TEST(GroupQueryResult, CopyOfAResultSharesTheGroupsWithADefaultFilter) {
    GroupQueryResultInternal source(groupPage(5, 5));
    source.addPage(5, 5);
    source.addGroup(group(1), true);
    // The reference to the base type selects the constructor from a GroupQueryResult; passing
    // source itself would select the copy constructor.
    const VTN::GroupQueryResult& base = source;
    GroupQueryResultInternal copy(base);
    EXPECT_EQ(copy.getGroupsSnapshot()[0], source.getGroupsSnapshot()[0]);
    EXPECT_EQ(copy.totalCount(), 1u);
    EXPECT_EQ(copy.loadedPages(), source.loadedPages());
    EXPECT_EQ(copy.filter().getOffset(), 0u);
    copy.addGroup(group(2), true);
    EXPECT_EQ(source.GroupsLoaded(), 1u);
}

TEST(GroupQueryResult, IsBeforeFollowsTheTitleOrderAndDirection) {
    struct Case {
        const char* what;
        const char* order;
        bool ascending;
        const char* placed;
        const char* added;
        bool before;
    };
    // Each case asks whether the added name goes in front of the placed one. Bytes compare as
    // unsigned: \xC3 is 195 and 'z' is 122, so z comes first; as signed values the order would
    // flip. With the order "updated" the answer is true although b follows a.
    const Case cases[] = {
        {"ascending, a before b", "title", true, "b", "a", true},
        {"ascending, equal names", "title", true, "a", "a", false},
        {"ascending, b after a", "title", true, "a", "b", false},
        {"descending, a after b", "title", false, "b", "a", false},
        {"descending, b before a", "title", false, "a", "b", true},
        {"a proper prefix sorts first", "title", true, "ab", "a", true},
        {"bytes above 127 sort last", "title", true, "\xC3\xA9", "z", true},
        {"another order puts it first", "updated", true, "a", "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupFilter filter;
        filter.order(c.order);
        filter.setAscending(c.ascending);
        GroupQueryResultInternal result(filter);
        result.addGroup(group(1, c.placed), false);
        EXPECT_EQ(result.isBefore(0, group(2, c.added)), c.before);
    }
}

TEST(GroupQueryResult, IsBeforeAnEmptyOrMissingSlotIsFalse) {
    GroupFilter filter;
    filter.order("title");
    GroupQueryResultInternal result(filter);
    result.totalCount(1);
    result.initGroups();
    EXPECT_FALSE(result.isBefore(0, group(1, "a")));
    // Slot 5 is beyond the single one, and the answer is false, as for the empty slot above.
    EXPECT_FALSE(result.isBefore(5, group(1, "a")));
}

TEST(GroupQueryResult, PlacingAddNeedsAMatchingFilter) {
    // No filter holds group ids, so the placing form never finds a group it may add, even
    // with empty slots waiting.
    GroupQueryResultInternal result;
    result.totalCount(2);
    result.initGroups();
    result.addGroup(0, group(1, "a", 0));
    // Neither the parent 0 nor the parent 5 gets a group in, since a filter without group ids
    // matches no parent.
    result.addGroup(1, group(2, "b", 5));
    EXPECT_EQ(ids(result), (std::vector<std::uint64_t>{0, 0}));
    EXPECT_EQ(result.GroupsLoaded(), 2u);
}

}  // namespace
