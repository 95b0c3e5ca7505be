/*
 * Checks that a public query result holds no answers of its own but passes each question to the
 * internal result behind it. One test covers results with nothing behind them, the other fills an
 * internal result after the public handles to it exist. Items are built by hand, so no session or
 * service takes part.
 */
#include "vtr/QueryResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/queries/FilterInternal.h"
#include "internal/model/ItemType.h"
#include "internal/items/ObjectInternal.h"
#include "internal/queries/QueryResultInternal.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Filter.h"

namespace {

// Builds an item with a null constructor argument and sets type, id and the id's loaded mark by
// hand.
template <typename Internal>
std::shared_ptr<Internal> item(std::uint64_t id, VTN::ItemType type) {
    auto made = std::make_shared<Internal>(nullptr);
    made->type(type);
    made->id(id);
    made->idLoaded(true);
    return made;
}

// An empty result (made empty, or not delivered yet) answers as a result without items.
TEST(QueryResultTest, AnEmptyResultAnswersAsOneWithoutItems) {
    const vtr::QueryResult results[] = {vtr::QueryResult(vtr::DefaultCtor{}),
                                        vtr::QueryResult(std::shared_ptr<VTN::QueryResult>())};
    for (const vtr::QueryResult& empty : results) {
        EXPECT_FALSE(empty);
        EXPECT_EQ(empty.itemsLoaded(), 0u);
        EXPECT_EQ(empty.totalCount(), 0u);
        EXPECT_EQ(empty.objectsLoaded(), 0u);
        EXPECT_EQ(empty.containersLoaded(), 0u);
        EXPECT_FALSE(empty.containsItem(1));
        EXPECT_TRUE(empty.getItemsSnapshot().empty());
        // Even with no result behind it, the handle gives a filter that can be read; its count is
        // 1000, against the 20 set explicitly in the next test.
        EXPECT_EQ(empty.filter().getCount(), 1000u);
        std::ostringstream out;
        out << empty;
        EXPECT_EQ(out.str(), "<<null>>");
        // The peer comes back by reference, so there is no null to return and the call throws
        // instead.
        EXPECT_THROW(empty.getVtnPeer(), std::logic_error);
    }
}

// Every answer is asked of the live result at the moment of the call.
TEST(QueryResultTest, AnswersFollowTheLiveResult) {
    VTN::FilterInternal filter;
    filter.setCount(20);
    auto live = std::make_shared<VTN::QueryResultInternal>(filter);
    const vtr::QueryResult result(live);
    // Copied while the result is still empty: the counts of 3 read from it below can only come
    // from sharing the live result.
    const vtr::QueryResult copy = result;
    EXPECT_TRUE(result);
    EXPECT_EQ(result.itemsLoaded(), 0u);
    EXPECT_TRUE(result.getItemsSnapshot().empty());

    live->addItem(item<VTN::ObjectInternal>(5, VTN::ItemType::Object), true);
    live->addItem(item<VTN::ContainerInternal>(6, VTN::ItemType::Container), true);
    live->addItem(item<VTN::ObjectInternal>(7, VTN::ItemType::Object), true);
    EXPECT_EQ(copy.itemsLoaded(), 3u);
    EXPECT_EQ(copy.totalCount(), 3u);
    EXPECT_EQ(copy.objectsLoaded(), 2u);
    EXPECT_EQ(copy.containersLoaded(), 1u);
    EXPECT_TRUE(copy.containsItem(6));
    EXPECT_FALSE(copy.containsItem(8));
    EXPECT_EQ(copy.filter().getCount(), 20u);
    EXPECT_EQ(&copy.getVtnPeer(), live.get());
    std::ostringstream out;
    out << copy;
    // Searching backwards from position 0 can match only there, so this is a prefix check.
    EXPECT_EQ(out.str().rfind("{filter={dataType=(Object|Container), ", 0), 0u) << out.str();
    EXPECT_NE(out.str().find(", count=20, "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(
                  "}, itemsLoaded=3, totalCount=3, objectsLoaded=2, containersLoaded=1}"),
              std::string::npos)
        << out.str();

    const std::vector<vtr::Item> snapshot = copy.getItemsSnapshot();
    // Stops the test here on a wrong size, before the indexing below could run past the end.
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[0].id(), 5u);
    EXPECT_EQ(snapshot[1].id(), 6u);
    EXPECT_EQ(snapshot[2].id(), 7u);
}

}  // namespace
