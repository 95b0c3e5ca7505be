/*
 * Checks at compile time and at run time that the delegate interfaces in VTR_DELEGATE_TABLE share
 * one shape. The table is expanded twice with different row macros, once to count its rows and
 * once to call checkException on rows of the first two kinds. checkException builds an ErrorInfo
 * from context() and errorValue(), throws it inside the delegate's Exception and inspects it
 * through the util::Exception base. Both helpers give equal values on each call, so expected text
 * comes from fresh ones.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "vtr/delegate/GroupDelegates.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/SessionDelegates.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/delegate/VantrelListener.h"
#include "vtr/detail/DelegateOps.h"
#include "vtr/util/Context.h"
#include "vtr/util/ErrorInfo.h"
#include "vtr/util/Exception.h"
#include "support/Printed.h"

namespace vtr::detail {
namespace {

using vt::testing::printed;

// Each row of any kind becomes +1, so three rows would give 0 +1 +1 +1 = 3. Adding or removing a
// row stops the build until the number below is changed too.
#define VTR_COUNT_ROW(...) +1
constexpr int kDelegateInterfaces =
    0 VTR_DELEGATE_TABLE(VTR_COUNT_ROW, VTR_COUNT_ROW, VTR_COUNT_ROW);
#undef VTR_COUNT_ROW
static_assert(kDelegateInterfaces == 43, "one table row per delegate interface");

static_assert(
    std::is_same_v<delegate::JoinDelegate::ErrorInfo, delegate::QueryDelegate::ErrorInfo>);
static_assert(!std::is_abstract_v<delegate::VantrelListenerDelegate>);
static_assert(std::has_virtual_destructor_v<delegate::QueryLoaded>);

template <typename E>
E errorValue() {
    // TransferError wraps a plain Error and adds a name and two ids, so it needs its own
    // construction.
    if constexpr (std::is_same_v<E, delegate::TransferError>) {
        return E(delegate::Error(500, "Server Error", "boom"), "a.txt", 4, 2);
    } else {
        return E(500, "Server Error", "boom");
    }
}

util::Context context() {
    return util::Context([](std::ostream& out) { out << "Failed to do it"; }, "void f()");
}


// What the throwing form throws for a failure of D: derived as the rest of the library
// expects, with the context text, one blank and the printed error as its message.
template <typename D>
void checkException(const std::string& name) {
    using E = typename DelegateOps<D>::Error;
    using ErrorInfo = typename D::ErrorInfo;
    using Exception = typename D::Exception;
    static_assert(std::is_base_of_v<util::ErrorInfoImpl<E>, ErrorInfo>);
    static_assert(std::is_base_of_v<util::ExceptionImpl<ErrorInfo>, Exception>);
    static_assert(std::is_base_of_v<util::Exception, Exception>);
    static_assert(std::is_base_of_v<std::runtime_error, Exception>);
    static_assert(std::has_virtual_destructor_v<D>);

    SCOPED_TRACE(name);
    const std::string contextText = printed(context());
    try {
        throw Exception(ErrorInfo(context(), errorValue<E>()));
    } catch (const util::Exception& thrown) {
        const std::string what = thrown.what();
        EXPECT_EQ(what, contextText + " " + printed(errorValue<E>()));
        // rfind with position 0 matches at the very start or not at all.
        EXPECT_EQ(what.rfind("{report='", 0), 0u);
        EXPECT_NE(what.find("} errorCode="), std::string::npos);
        EXPECT_EQ(thrown.typeAsString(), name);
        // The cast proves that the object kept its exact type although it was caught by its base.
        const auto* exact = dynamic_cast<const Exception*>(&thrown);
        ASSERT_NE(exact, nullptr);
        EXPECT_EQ(exact->errorInfo.context, contextText);
        EXPECT_EQ(printed(exact->errorInfo.error), printed(errorValue<E>()));
    }
}

TEST(DelegateTypesTest, EveryExceptionCarriesItsErrorInfoAndNamesItself) {
// #D turns the row's type into text, so the expected name follows the table. Rows of the third
// kind are skipped here but still counted above.
#define VTR_CHECK_ROW(D, ...) checkException<D>("vtr::" #D "::Exception");
#define VTR_CHECK_PROGRESS_ROW(D, ...) checkException<D>("vtr::" #D "::Exception");
#define VTR_SKIP_ROW(...)
    VTR_DELEGATE_TABLE(VTR_CHECK_ROW, VTR_CHECK_PROGRESS_ROW, VTR_SKIP_ROW)
#undef VTR_SKIP_ROW
#undef VTR_CHECK_PROGRESS_ROW
#undef VTR_CHECK_ROW
}

}  // namespace
}  // namespace vtr::detail
