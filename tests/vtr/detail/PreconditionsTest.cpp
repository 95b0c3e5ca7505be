/*
 * Checks that requireHandle and requireDelegate let a valid argument pass and otherwise throw a
 * message that starts with the name they were given.
 */
#include "vtr/detail/Preconditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace vtr::detail {
namespace {

TEST(PreconditionsTest, EmptyHandleUseThrowsNamingClassAndPrecondition) {
    EXPECT_NO_THROW(requireHandle(true, "vtr::Object", "*this"));
    try {
        requireHandle(false, "vtr::Object", "vtnPeerPtr");
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        // The message joins class name and condition text, so the condition is passed as a string
        // beside its value.
        EXPECT_STREQ(e.what(), "vtr::Object: precondition failed: vtnPeerPtr");
    }
}

TEST(PreconditionsTest, NullDelegateThrowsNamingTheSignature) {
    auto delegate = std::make_shared<int>(1);
    // The accepted pointer is returned, so the check can stand inside a larger expression.
    EXPECT_EQ(requireDelegate(delegate, "void f()"), delegate);
    try {
        requireDelegate(std::shared_ptr<int>(), "void f(DelegatePtr)");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "void f(DelegatePtr): the delegate is null");
    }
}

}  // namespace
}  // namespace vtr::detail
