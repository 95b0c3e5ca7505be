/*
 * Drives a ShareAdapter directly, without a share manager, to see which callbacks it passes on to
 * its delegate. The test walks the table of answers, picks the recorder and delegate types that
 * fit the awaited one and hands over to checkRow. That function first sends an adapter everything
 * it has to ignore, then the awaited report, and ends with a fresh adapter for the error path.
 */
#include "vtr/detail/ShareAdapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "support/RecordingPublicSharingDelegates.h"
#include "vtr/util/Context.h"

namespace vtr::detail {
namespace {

// The test loop and the loop in checkRow both walk this table, so an answer left out is neither
// awaited nor sent as a foreign report, and no check fails because of it.
constexpr ShareAnswer kAnswers[] = {
    ShareAnswer::ContainerAclSet,  ShareAnswer::ObjectAclSet,    ShareAnswer::ContainerAclRead,
    ShareAnswer::ObjectAclRead,    ShareAnswer::ContainerShared, ShareAnswer::ObjectShared,
    ShareAnswer::ContainerUnShared, ShareAnswer::ObjectUnShared,
};

// The share manager's report of each kind.
void report(VTN::ShareEventProtocol& adapter, ShareAnswer answer) {
    // The checks count reports and don't compare what they carry, be it this map, the 5 or "gone".
    const NIMB::AclMap acl{{7, {3, NIMB::AclScope::User}}};
    switch (answer) {
    case ShareAnswer::ContainerAclSet: return adapter.onContainerACLAdded(acl);
    case ShareAnswer::ObjectAclSet: return adapter.onObjectACLAdded(acl);
    case ShareAnswer::ContainerAclRead: return adapter.onContainerAclLoaded(acl);
    case ShareAnswer::ObjectAclRead: return adapter.onObjectAclLoaded(acl);
    case ShareAnswer::ContainerShared: return adapter.onContainerShared(5);
    case ShareAnswer::ObjectShared: return adapter.onObjectShared(5);
    case ShareAnswer::ContainerUnShared: return adapter.onContainerUnShared("gone");
    case ShareAnswer::ObjectUnShared: return adapter.onObjectUnShared("gone");
    }
}

// aclErrors says which error callback belongs to the awaited answer: onACLError when true,
// onShareError when false. Recorder has to fit D, because the adapter takes it as its delegate.
template <typename Recorder, typename D>
void checkRow(ShareAnswer awaited, bool aclErrors) {
    auto recorder = std::make_shared<Recorder>();
    ShareAdapter<D> adapter(awaited, recorder,
                            util::Context([](std::ostream& out) { out << "Failed"; }, "f()"));
    // Every other report, and the other family's error, reaches nobody.
    for (const ShareAnswer other : kAnswers) {
        if (other != awaited) report(adapter, other);
    }
    // Sent before the count is read, so that the 0 below covers the seven foreign reports and the
    // foreign error together.
    if (aclErrors) {
        adapter.onShareError(8, 500, "other", "family");
    } else {
        adapter.onACLError(8, 500, "other", "family");
    }
    EXPECT_EQ(recorder->reports(), 0);
    // Uses the same adapter again, which shows that the ignored calls did not use it up.
    report(adapter, awaited);
    EXPECT_EQ(recorder->successes.load(), 1);

    // The own family's error reaches the delegate as it came, without its item kind.
    auto failing = std::make_shared<Recorder>();
    ShareAdapter<D> failingAdapter(awaited, failing,
                                   util::Context([](std::ostream& out) { out << "F"; }, "f()"));
    if (aclErrors) {
        failingAdapter.onACLError(8, 403, "Denied", "no write");
    } else {
        failingAdapter.onShareError(8, 403, "Denied", "no write");
    }
    // An assertion that stops here, because the lines below read the error the recorder has
    // stored.
    ASSERT_EQ(failing->errors.load(), 1);
    EXPECT_EQ(failing->error().errorCode, 403u);
    EXPECT_EQ(failing->error().reason, "Denied");
    EXPECT_EQ(failing->error().message, "no write");
    EXPECT_EQ(failing->context(), "{report='F', fnName=f()}");
}

// Each operation's adapter passes on only the report of its own operation and item kind.
TEST(ShareAdapterTest, EachRowPassesOnOnlyItsOwnReport) {
    for (const ShareAnswer awaited : kAnswers) {
        SCOPED_TRACE(static_cast<int>(awaited));
        switch (awaited) {
        case ShareAnswer::ContainerAclSet:
        case ShareAnswer::ObjectAclSet:
        case ShareAnswer::ContainerAclRead:
        case ShareAnswer::ObjectAclRead:
            checkRow<RecordingAcl, delegate::AclDelegate>(awaited, true);
            break;
        case ShareAnswer::ContainerShared:
        case ShareAnswer::ObjectShared:
            checkRow<RecordingShare, delegate::ShareDelegate>(awaited, false);
            break;
        case ShareAnswer::ContainerUnShared:
        case ShareAnswer::ObjectUnShared:
            checkRow<RecordingUnShare, delegate::UnShareDelegate>(awaited, false);
            break;
        }
    }
}

}  // namespace
}  // namespace vtr::detail
