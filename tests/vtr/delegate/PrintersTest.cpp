/*
 * Pins down how the delegate value types print, when they convert to true, and how an ErrorInfo
 * combines a Context with an error. The first two tests are tables: one compares rendered text,
 * the other runs conversions that truth() has wrapped so that different types fit one column. The
 * ErrorInfo tests take their Context from accountCreationContext() and cover a filled object, an
 * empty one, and one filled with a context that has nothing to show. The texts are compared whole,
 * so a change in field order, quoting or spacing fails here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "vtr/DefaultCtor.h"
#include "vtr/Filter.h"
#include "vtr/delegate/Error.h"
#include "vtr/delegate/GroupDelegates.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/ItemError.h"
#include "vtr/delegate/JoinError.h"
#include "vtr/delegate/LoadError.h"
#include "vtr/delegate/QueryDelegates.h"
#include "vtr/delegate/QueryError.h"
#include "vtr/delegate/SessionDelegates.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/delegate/TransferError.h"
#include "vtr/util/Context.h"
#include "vtr/util/ErrorInfo.h"
#include "support/Printed.h"

namespace {

using vt::testing::printed;

using namespace vtr::delegate;


// Hides the type of the value behind a plain function. The value moves into the closure, so a
// temporary passed in lives until the loop calls it, and the static_cast also accepts an explicit
// conversion operator.
template <typename T>
std::function<bool()> truth(T value) {
    return [value = std::move(value)] { return static_cast<bool>(value); };
}

TEST(PrintersTest, ErrorValuesPrintTheirFields) {
    // The text is rendered while the table is built; the loop just compares. Two details are easy
    // to break: QueryError prints its filter after the error fields while LoadError::Error prints
    // it before them, and quotes inside the filter text are not escaped, so query="" stands as it
    // is within filter="...".
    const struct Case {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"Error", printed(Error(401, "Unauthorized", "bad password")),
         "errorCode=401, reason=\"Unauthorized\", message=\"bad password\""},
        {"default Error", printed(Error()), "errorCode=0, reason=\"\", message=\"\""},
        {"QueryError without filter", printed(QueryError(404, "Not Found", "no folder")),
         "errorCode=404, reason=\"Not Found\", message=\"no folder\""},
        {"QueryError with filter",
         printed(QueryError(vtr::Filter(vtr::Filter().setCount(5)), 404, "Not Found", "no folder")),
         "errorCode=404, reason=\"Not Found\", message=\"no folder\", filter=\"{dataType=("
         "Object|Container), query=\"\", ascending=true, deleted=false, containerFirst=true, "
         "joinedResult=false, offset=0, count=5, byPassCache=false, itemOrder=1}\""},
        {"TransferError",
         printed(TransferError(Error(9004, "transport", "reset"), "report.pdf", 12, 3)),
         "errorCode=9004, reason=\"transport\", message=\"reset\", name=\"report.pdf\", "
         "objectId=12, parentId=3"},
        {"default TransferError", printed(TransferError()),
         "errorCode=0, reason=\"\", message=\"\", name=\"\", objectId=0, parentId=0"},
        {"JoinError::Error", printed(JoinError::Error(500, "Server Error", "join")),
         "errorCode=500, reason=\"Server Error\", message=\"join\""},
        {"LoadError::Error", printed(LoadError::Error(503, "Busy", "later")),
         "errorCode=503, reason=\"Busy\", message=\"later\""},
        {"LoadError::Error with filter",
         printed(LoadError::Error(vtr::Filter(vtr::Filter().setCount(5)), 503, "Busy", "later")),
         "filter=\"{dataType=(Object|Container), query=\"\", ascending=true, deleted=false, "
         "containerFirst=true, joinedResult=false, offset=0, count=5, byPassCache=false, "
         "itemOrder=1}\", errorCode=503, reason=\"Busy\", message=\"later\""},
        {"ItemError::Error without item", printed(ItemError::Error(400, "Client Error", "root")),
         "container=<<null>>, type=?(0), errorCode=400, reason=\"Client Error\", "
         "message=\"root\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected) << c.name;
    }
}

TEST(PrintersTest, BoolConversions) {
    // An Error is true as soon as its code, reason or message is set, so code 0 with a reason
    // still counts. The success values differ: RemoveSuccess(0, "name") is false because the id
    // decides, LeaveSuccess("team", 0) is true through its name, and UnShareSuccess is true even
    // for an empty answer because having one is what counts. UnPublishSuccess(0, 8) shows that the
    // item id does not make up for a missing first id.
    const struct Case {
        const char* name;
        std::function<bool()> converted;
        bool expected;
    } cases[] = {
        {"default Error", truth(Error()), false},
        {"Error with a code", truth(Error(7, "", "")), true},
        {"Error with code 0 and a reason", truth(Error(0, "Client Error", "")), true},
        {"Error with code 0 and a message", truth(Error(0, "", "text")), true},
        {"default QueryError", truth(QueryError()), false},
        {"default LeaveSuccess", truth(LeaveSuccess()), false},
        {"LeaveSuccess from DefaultCtor", truth(LeaveSuccess(vtr::DefaultCtor{})), false},
        {"LeaveSuccess with a name", truth(LeaveSuccess("team", 0)), true},
        {"object::RemoveSuccess with id 0", truth(object::RemoveSuccess(0, "name")), false},
        {"object::RemoveSuccess with an id", truth(object::RemoveSuccess(5, "")), true},
        {"default ShareSuccess", truth(ShareSuccess()), false},
        {"ShareSuccess with an id", truth(ShareSuccess(9)), true},
        {"default UnShareSuccess", truth(UnShareSuccess()), false},
        {"UnShareSuccess with an empty answer", truth(UnShareSuccess(std::string())), true},
        {"UnPublishSuccess without item", truth(UnPublishSuccess(4, 0)), true},
        {"UnPublishSuccess with id 0", truth(UnPublishSuccess(0, 8)), false},
        {"UnSubscribeSuccess with an id", truth(UnSubscribeSuccess(6, 0)), true},
        {"default UnSubscribeSuccess", truth(UnSubscribeSuccess()), false},
    };
    for (const Case& c : cases) {
        // The conversion itself runs here, not when the table is built.
        EXPECT_EQ(c.converted(), c.expected) << c.name;
    }
}

// The writer captures the three strings by copy because they end with this function, while the
// returned Context can still need them.
vtr::util::Context accountCreationContext() {
    const std::string username = "ann", tenant = "acme", client = "linux";
    return vtr::util::Context(
        [=](std::ostream& out) {
            out << "Failed to create an account username=\"" << username << "\", tenant=\""
                << tenant << "\", and client=\"" << client << '"';
        },
        "static vtr::UserId vtr::Vantrel::createAccount(const string&, const string&, "
        "const string&, const string&, const string&, const string&, const string&, "
        "vtr::Vantrel::CreateAccountDelegatePtr)");
}

// The context part quotes the report in single quotes and leaves fnName bare, and the error part
// nests the same fields that Error prints on its own.
TEST(ErrorInfoTest, FailedAccountCreationPrintsByteForByte) {
    const CreateAccountDelegate::ErrorInfo info(accountCreationContext(),
                                                Error(409, "Conflict", "user exists"));
    EXPECT_TRUE(info);
    EXPECT_EQ(printed(info),
              "{context={report='Failed to create an account username=\"ann\", tenant=\"acme\", "
              "and client=\"linux\"', fnName=static vtr::UserId vtr::Vantrel::createAccount("
              "const string&, const string&, const string&, const string&, const string&, "
              "const string&, const string&, vtr::Vantrel::CreateAccountDelegatePtr)}, "
              "error={errorCode=409, reason=\"Conflict\", message=\"user exists\"}}");
}

TEST(ErrorInfoTest, EmptyUntilFilledAndNeverEmptyOnceFilled) {
    // A default ErrorInfo prints an empty context, not the placeholder that a filled one shows
    // when its context has no text. That keeps the two states apart in printed output.
    const CreateAccountDelegate::ErrorInfo none;
    EXPECT_FALSE(none);
    EXPECT_EQ(printed(none), "{context=, error={errorCode=0, reason=\"\", message=\"\"}}");

    // A context that renders as nothing (none given, one moved away, a writer that throws)
    // still marks the ErrorInfo as filled.
    vtr::util::Context moved = accountCreationContext();
    // Taking the content away leaves moved in the moved-from state that the second case needs;
    // taken is not read again.
    vtr::util::Context taken = std::move(moved);
    const struct Case {
        const char* name;
        vtr::util::Context context;
    } cases[] = {
        {"default", vtr::util::Context()},
        {"moved from", std::move(moved)},
        {"throwing writer",
         vtr::util::Context([](std::ostream&) { throw std::runtime_error("writer"); }, "f()")},
    };
    for (const Case& c : cases) {
        // The table is const, so a copy is made to have something that can be moved into the
        // ErrorInfo.
        vtr::util::Context context = c.context;
        const QueryDelegate::ErrorInfo info(std::move(context), QueryError(1, "r", "m"));
        // Error code 1 alone would not show which part marks the object as filled, so the context
        // placeholder is checked as well. For the throwing writer this also shows that its
        // exception does not escape.
        EXPECT_TRUE(info) << c.name;
        EXPECT_EQ(info.context, "<<no context>>") << c.name;
    }
}

}  // namespace
