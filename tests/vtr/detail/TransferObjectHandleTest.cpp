#include "vtr/detail/TransferObjectHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "internal/items/ObjectInternal.h"

namespace vtr::detail {
namespace {

// Progress events name whichever object the transfer reports, in turn: a handle kept for
// one object never stands for another.
TEST(TransferObjectHandle, EachEventNamesTheObjectItWasReportedFor) {
    const std::vector<std::shared_ptr<VTN::Object>> objects = {
        std::make_shared<VTN::ObjectInternal>(nullptr),
        std::make_shared<VTN::ObjectInternal>(nullptr),
    };
    TransferObjectHandle handles;
    for (const int reported : {0, 0, 1, 1, 0}) {
        const Object handle = handles.of(objects[reported]);
        ASSERT_TRUE(handle);
        EXPECT_EQ(&handle.getVtnPeer(), objects[reported].get()) << "object " << reported;
    }
    // An event's handle outlives the next ones: it still names its own object.
    const Object first = handles.of(objects[0]);
    const Object second = handles.of(objects[1]);
    EXPECT_EQ(&first.getVtnPeer(), objects[0].get());
    EXPECT_EQ(&second.getVtnPeer(), objects[1].get());
}

}  // namespace
}  // namespace vtr::detail
