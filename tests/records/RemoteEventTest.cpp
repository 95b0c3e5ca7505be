/*
 * Checks that a copied event shares its item by pointer, so the item outlives the event it was
 * first set on, and that a default event holds none.
 */
#include <memory>

#include <gtest/gtest.h>

#include "records/Folder.h"
#include "records/RemoteEvent.h"

namespace {

TEST(RemoteEvent, CopiesShareTheItemAndKeepItAlive) {
    auto first = std::make_unique<NIMB::RemoteEvent>();
    first->action = "addFolder";
    first->item = std::make_shared<NIMB::Folder>("Shared");
    const NIMB::RemoteEvent second = *first;
    EXPECT_EQ(second.item.get(), first->item.get());
    // From here the copy is what keeps the item alive.
    first.reset();
    ASSERT_NE(second.item, nullptr);
    EXPECT_EQ(second.item->name, "Shared");
    EXPECT_EQ(second.action, "addFolder");
}

TEST(RemoteEvent, DefaultHasNoItem) {
    const NIMB::RemoteEvent event;
    EXPECT_EQ(event.item, nullptr);
    EXPECT_FALSE(event.moving);
    EXPECT_EQ(event.itemType, 0);
}

}  // namespace
