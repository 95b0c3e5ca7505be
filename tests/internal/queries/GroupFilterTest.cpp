/*
 * Pins down how a group filter maps sort names to ids and back, and what copying, moving and
 * comparing do to it. Each filter carries a table of approved orders: setting by name falls back
 * to title when the name is absent, setting by id throws, and the id is read back from the stored
 * name. A move takes the table away with the texts, which changes what the getters answer. The
 * compare value is a text built on request, and a filter without group ids matches no group.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "internal/model/Group.h"
#include "internal/queries/GroupFilter.h"

namespace {

using VTN::FilterOrder;
using VTN::GroupFilter;

std::uint32_t number(FilterOrder order) { return static_cast<std::uint32_t>(order); }

TEST(GroupFilter, NewFilterHasTheDefaults) {
    const GroupFilter filter;
    EXPECT_EQ(filter.getOffset(), 0u);
    EXPECT_EQ(filter.getCount(), 0u);
    EXPECT_FALSE(filter.getAscending());
    EXPECT_FALSE(filter.getDeleted());
    EXPECT_FALSE(filter.getPublicFirst());
    EXPECT_EQ(filter.getQuery(), "");
    EXPECT_EQ(filter.getFilter(), "");
    EXPECT_EQ(filter.order(), "");
    EXPECT_EQ(filter.getOrder(), "");
    // No order is set yet, and the empty name is nobody's: it reads as title.
    EXPECT_EQ(filter.getGroupOrder(), FilterOrder::Title);
    // Stays empty until updateCompareValue is called; even for an unchanged filter that call
    // yields "//0/0".
    EXPECT_EQ(filter.compareValue(), "");
}

TEST(GroupFilter, OrderByNameKeepsOnlyApprovedNames) {
    struct Case {
        const char* given;
        const char* stored;
        FilterOrder id;
    };
    const Case cases[] = {
        {"name", "title", FilterOrder::Title},
        {"s3", "s3", FilterOrder::S3},
        {"updated", "updated", FilterOrder::Updated},
        {"relevance", "title", FilterOrder::Title},  // not a group sort field
        {"Title", "title", FilterOrder::Title},      // names are compared exactly
        {"", "title", FilterOrder::Title},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        GroupFilter filter;
        // The earlier "s1" must be replaced in every case: an unapproved name sets title and does
        // not keep the old order.
        filter.order("s1");
        filter.order(c.given);
        EXPECT_EQ(filter.order(), c.stored);
        EXPECT_EQ(filter.getOrder(), c.stored);
        EXPECT_EQ(filter.getGroupOrder(), c.id);
    }
}

TEST(GroupFilter, EveryApprovedNameIsReachableById) {
    const FilterOrder named[] = {FilterOrder::Title, FilterOrder::Published,
                                 FilterOrder::Updated, FilterOrder::Length, FilterOrder::S1,
                                 FilterOrder::S2, FilterOrder::S3, FilterOrder::S4};
    // The sizes must agree first, so an order added to the table without an entry in this list
    // stops the test before the loop.
    ASSERT_EQ(GroupFilter::_approvedOrder.size(), std::size(named));
    for (FilterOrder id : named) {
        GroupFilter filter;
        filter.setGroupOrder(id);
        // The id is stored as a name and looked up again on reading, so this checks both
        // directions of the table.
        EXPECT_EQ(filter.getGroupOrder(), id) << number(id);
    }
    GroupFilter filter;
    filter.setGroupOrder(FilterOrder::Updated);
    EXPECT_EQ(filter.order(), "updated");
    EXPECT_EQ(number(filter.getGroupOrder()), 4u);
}

TEST(GroupFilter, OrderIdWithoutANameThrowsAndChangesNothing) {
    for (std::uint32_t id : {0u, 2u, 10u}) {
        SCOPED_TRACE(id);
        GroupFilter filter;
        filter.order("s2");
        try {
            filter.setGroupOrder(static_cast<FilterOrder>(id));
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "map::at");
        }
        // The order is unchanged after the throw, so the lookup has to fail before anything is
        // stored.
        EXPECT_EQ(filter.order(), "s2");
        EXPECT_EQ(filter.getGroupOrder(), FilterOrder::S2);
    }
}

TEST(GroupFilter, MovedFromFilterKeepsScalarsAndLosesTextsAndTable) {
    GroupFilter source;
    source.setQuery("abc");
    source.setFilter("expr");
    source.setOffset(40);
    source.setCount(20);
    source.setAscending(true);
    source.setDeleted(true);
    source.order("s4");
    // Fills the compare value, so that its being empty after the move is an effect of the move.
    source.updateCompareValue();

    GroupFilter target(std::move(source));
    EXPECT_EQ(target.getQuery(), "abc");
    EXPECT_EQ(target.order(), "s4");
    EXPECT_EQ(target.getGroupOrder(), FilterOrder::S4);

    // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is what is tested.
    EXPECT_EQ(source.getOffset(), 40u);
    EXPECT_EQ(source.getCount(), 20u);
    EXPECT_TRUE(source.getAscending());
    EXPECT_TRUE(source.getDeleted());
    EXPECT_EQ(source.getQuery(), "");
    EXPECT_EQ(source.getFilter(), "");
    EXPECT_EQ(source.order(), "");
    EXPECT_EQ(source.compareValue(), "");
    // A new filter reads its empty name as title, but here the table is gone too, so there is no
    // title to fall back to and the id is 0.
    EXPECT_EQ(number(source.getGroupOrder()), 0u);
    // Title is an approved id, so the throw comes from the missing table, not from the id.
    EXPECT_THROW(source.setGroupOrder(FilterOrder::Title), std::out_of_range);

    GroupFilter assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned.order(), "s4");
    EXPECT_EQ(target.getQuery(), "");
    EXPECT_EQ(number(target.getGroupOrder()), 0u);
    // NOLINTEND(bugprone-use-after-move)

    // A copy of a filter without a table has none either.
    const GroupFilter copy(source);
    EXPECT_EQ(number(copy.getGroupOrder()), 0u);
}

TEST(GroupFilter, CopyIsEditedApartFromItsSource) {
    GroupFilter source;
    source.setQuery("abc");
    source.order("s1");
    GroupFilter copy(source);
    copy.setQuery("xyz");
    // Succeeds because the copy received the table too; the source keeps "s1".
    copy.setGroupOrder(FilterOrder::Length);
    copy.setOffset(5);
    EXPECT_EQ(source.getQuery(), "abc");
    EXPECT_EQ(source.order(), "s1");
    EXPECT_EQ(source.getOffset(), 0u);
    EXPECT_EQ(copy.getQuery(), "xyz");
    EXPECT_EQ(copy.order(), "length");
}

TEST(GroupFilter, EqualsIgnoresThePageAndTheExpression) {
    struct Case {
        const char* what;
        void (*edit)(GroupFilter&);
        bool equal;
    };
    const Case cases[] = {
        {"nothing", [](GroupFilter&) {}, true},
        {"offset", [](GroupFilter& f) { f.setOffset(100); }, true},
        {"count", [](GroupFilter& f) { f.setCount(7); }, true},
        {"expression", [](GroupFilter& f) { f.setFilter("x"); }, true},
        {"compare value", [](GroupFilter& f) { f.updateCompareValue(); }, true},
        {"direction", [](GroupFilter& f) { f.setAscending(true); }, false},
        {"deleted", [](GroupFilter& f) { f.setDeleted(true); }, false},
        {"query", [](GroupFilter& f) { f.setQuery("b"); }, false},
        {"order", [](GroupFilter& f) { f.order("s2"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupFilter base;
        base.setQuery("a");
        base.order("title");
        GroupFilter other(base);
        // In the compare value case the other filter now holds "a/title/0/0" and the base an empty
        // text, yet both count as equal.
        c.edit(other);
        EXPECT_EQ(base.equals(other), c.equal);
        EXPECT_EQ(other.equals(base), c.equal);
    }
}

TEST(GroupFilter, CompareValueJoinsQueryOrderAndFlags) {
    GroupFilter filter;
    filter.updateCompareValue();
    // An empty query, an empty order and two false flags, joined by slashes.
    EXPECT_EQ(filter.compareValue(), "//0/0");

    filter.setQuery("abc");
    filter.order("title");
    filter.setAscending(true);
    filter.updateCompareValue();
    EXPECT_EQ(filter.compareValue(), "abc/title/1/0");
}

class ChildGroup : public VTN::Group {
public:
    // Reports a parent other than the 0 of a bare group, so the refusal below is not down to a
    // missing parent.
    std::uint64_t parentId() const override { return 9; }
};

TEST(GroupFilter, NoGroupIdsMeansNothingMatches) {
    const GroupFilter filter;
    EXPECT_FALSE(filter.matchesGroupId(0));
    EXPECT_FALSE(filter.matchesGroupId(9));
    EXPECT_FALSE(filter.matchesQuery(9, 32, false));
    EXPECT_FALSE(filter.matchesQuery(9, 32, true));
    EXPECT_FALSE(filter.matchesQuery(std::make_shared<ChildGroup>()));
    // An empty pointer is answered with false and is not dereferenced.
    EXPECT_FALSE(filter.matchesQuery(std::shared_ptr<VTN::Group>()));
}

}  // namespace
