/*
 * Checks that a stream's id and size survive conversion between the public and internal types,
 * with a size past 32 bits.
 */
#include "vtr/Stream.h"

#include <gtest/gtest.h>

#include "internal/model/Stream.h"

namespace {

TEST(StreamTest, ConvertsToAndFromTheInternalStream) {
    const VTN::Stream none = vtr::Stream();
    EXPECT_EQ(none.streamId, 0u);
    EXPECT_EQ(none.size, 0u);
    const vtr::Stream stream(VTN::Stream(3, 1ull << 40));
    const VTN::Stream back = stream;
    EXPECT_EQ(back.streamId, 3u);
    EXPECT_EQ(back.size, 1ull << 40);
}

}  // namespace
