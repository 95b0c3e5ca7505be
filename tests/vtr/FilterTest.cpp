/*
 * Checks that a `Filter` carries its settings through construction, chained setters, copying,
 * moving and take-over of a `VTN::Filter`. The tests flatten a filter into one string with
 * `settings` and compare it with a literal or with another filter's string, so a change to any
 * listed field shows up. Where the internal object matters, they reach it through `getVtnPeer`.
 */
#include "vtr/Filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "internal/model/Filter.h"

namespace {

using vtr::Filter;
using vtr::FilterOrder;

// Every setting, as a text, so that two filters compare with one expectation.
std::string settings(const Filter& filter) {
    // The field order is fixed, since the expected literals depend on it. The four flags stand
    // together without separators: ascending, deleted, container first, joined result.
    return std::to_string(filter.getDataType()) + "|" + filter.getQuery() + "|" +
           std::to_string(filter.getAscending()) + std::to_string(filter.getDeleted()) +
           std::to_string(filter.getContainerFirst()) + std::to_string(filter.isJoinedResult()) +
           "|" + std::to_string(filter.getOffset()) + "|" + std::to_string(filter.getCount()) +
           "|" + std::to_string(filter.getByPassCache()) + "|" +
           std::to_string(static_cast<int>(filter.getItemOrder()));
}

// Reads as data type 12, empty query, ascending and container first on, deleted and joined result
// off, offset 0, count 1000, no cache bypass, item order 1.
const std::string kDefaults = "12||1010|0|1000|0|1";

TEST(FilterTest, ANewFilterAsksForTheFirstThousandObjectsAndContainersByTitle) {
    EXPECT_EQ(settings(Filter()), kDefaults);
}

TEST(FilterTest, SettersChainAndReachTheInternalFilter) {
    Filter filter;
    filter.setCount(50).setOffset(100).setAscending(false).setDeleted(true)
        .setContainerFirst(false).setByPassCache(true).setQuery("+kind:\"a\"")
        .setItemOrder(FilterOrder::Updated);
    // The flags turn from 1010 to 0100: the three setters flip the first three, and joined result
    // keeps its default.
    EXPECT_EQ(settings(filter), "12|+kind:\"a\"|0100|100|50|1|4");
    const VTN::Filter& peer = *filter.getVtnPeer();
    EXPECT_EQ(peer.getCount(), 50u);
    EXPECT_EQ(peer.getTerms().size(), 1u);
}

TEST(FilterTest, CopiesAreIndependentBothWays) {
    Filter original;
    original.setCount(7).setQuery("+a:\"b\"");
    const struct Case {
        const char* name;
        std::function<Filter(const Filter&)> copy;
    } cases[] = {
        {"copy construction", [](const Filter& f) { return Filter(f); }},
        {"copy assignment",
         [](const Filter& f) {
             Filter copy;
             copy = f;
             return copy;
         }},
    };
    for (const Case& c : cases) {
        Filter copy = c.copy(original);
        // Different peer pointers show that the copy has its own internal filter; the writes below
        // then test this from both sides.
        EXPECT_NE(copy.getVtnPeer(), original.getVtnPeer()) << c.name;
        EXPECT_EQ(settings(copy), settings(original)) << c.name;
        copy.setCount(1).setOffset(2).setQuery("+c:\"d\"");
        EXPECT_EQ(original.getCount(), 7u) << c.name;
        EXPECT_EQ(original.getQuery(), "+a:\"b\"") << c.name;
        // The copy's offset is already 2, so 9 would show there if the two shared state.
        original.setOffset(9);
        EXPECT_EQ(copy.getOffset(), 2u) << c.name;
        // Puts the shared original back, so that the next case starts from the same settings.
        original.setOffset(0);
    }
}

TEST(FilterTest, SelfAssignmentChangesNothing) {
    Filter filter;
    filter.setCount(5).setQuery("+x:\"y\"");
    const std::string before = settings(filter);
    Filter& self = filter;
    filter = self;
    EXPECT_EQ(settings(filter), before);
    // Unlike a move into another filter, a move onto itself must keep the query text.
    filter = std::move(self);
    EXPECT_EQ(settings(filter), before);
}

// A moved-from filter keeps its numbers and flags and can still be used, also to take a new
// order; only its query text is gone.
TEST(FilterTest, AMovedFromFilterStaysUsable) {
    for (const bool byAssignment : {false, true}) {
        Filter source;
        source.setCount(50).setOffset(100).setDeleted(true).setQuery("+a:\"b\"");
        Filter target;
        if (byAssignment) {
            target = std::move(source);
        } else {
            Filter moved(std::move(source));
            // Copying the move-constructed filter into `target` lets both kinds of move share the
            // checks below.
            target = moved;
        }
        EXPECT_EQ(settings(target), "12|+a:\"b\"|1110|100|50|0|1") << byAssignment;
        EXPECT_EQ(settings(source), "12||1110|100|50|0|1") << byAssignment;
        EXPECT_NO_THROW(source.setItemOrder(FilterOrder::Updated).setQuery("+c:\"d\""));
        EXPECT_EQ(source.getItemOrder(), FilterOrder::Updated) << byAssignment;
        EXPECT_EQ(source.getQuery(), "+c:\"d\"") << byAssignment;
    }
}

TEST(FilterTest, TakesOverAnInternalFilter) {
    VTN::Filter internal;
    internal.setCount(3);
    internal.setQuery("+k:\"v\"");
    const Filter filter(std::move(internal));
    // Only count and query were set, so the other fields match `kDefaults`.
    EXPECT_EQ(settings(filter), "12|+k:\"v\"|1010|0|3|0|1");
}

}  // namespace
