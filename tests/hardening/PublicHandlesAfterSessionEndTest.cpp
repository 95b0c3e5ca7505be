// Handles kept after their session has ended: a container, an object, a query chain and the
// share, subscribe, publish and group managers, taken while the session lived, are used once its
// last handle has been dropped. Every operation reports 400 "Client Error" "Session has
// ended" exactly once, with its usual failure context, before the call returns: the
// asynchronous form to its delegate, the waiting form by returning at once. Nothing is sent,
// and nothing touches the ended session (the address sanitizer runs these cases in CI). What
// the handles hold (names, ids) can still be read.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "model/StorageModel.h"
#include "support/CountingPublicDelegate.h"
#include "support/Latch.h"
#include "support/PublicOperationFamilies.h"
#include "support/PublicWorkloadFixture.h"
#include "support/RecordingItemDelegate.h"
#include "vtr/GroupFilter.h"
#include "vtr/GroupManager.h"
#include "vtr/PublishManager.h"
#include "vtr/QueryChainSync.h"
#include "vtr/ShareManager.h"
#include "vtr/SubscribeManager.h"

namespace {

using namespace vtr::delegate;

// Both forms are compared with this line by exact equality, so the code, the category and the
// message must all match what errorLine writes. A raw string lets the inner quotes stand
// unescaped.
constexpr const char* kEnded = R"(error(400,"Client Error","Session has ended"))";

// What a case reads of its asynchronous form's delegate once the call has returned.
struct EndedReports {
    // Reads the delegate afresh at every call, so the test can ask once right after the operation
    // and again after settling, and see a late second report.
    std::function<int()> count;
    std::function<std::string()> last;  // "success" or the error line
    // Empty when the operation succeeded or when the delegate keeps no context; the test then
    // skips its context check.
    std::function<std::string()> context;
};

template <typename D>
std::shared_ptr<CountingPublicDelegate<D>> countingDelegate() {
    return std::make_shared<CountingPublicDelegate<D>>();
}

// Each closure holds its own share of the delegate, so the reports stay readable after the case's
// lambda has returned and its local pointer is gone. The error is read only when the delegate did
// not succeed.
template <typename D>
EndedReports counted(const std::shared_ptr<CountingPublicDelegate<D>>& d) {
    return {[d] { return d->reports(); },
            [d] { return d->succeeded() ? std::string("success") : errorLine(d->error().error); },
            [d] { return d->succeeded() ? std::string() : d->error().context; }};
}

// Gives the transfer recorder the same face as the counting delegates. A last line that starts
// with "success" is cut to that bare word, whatever follows it; any other line is passed on
// unchanged as the error line.
EndedReports recorded(const std::shared_ptr<RecordingItemDelegate>& d) {
    return {[d] { return static_cast<int>(d->count()); },
            [d] { return d->last().rfind("success", 0) == 0 ? "success" : d->last(); },
            // The transfer recorder keeps the error line only; its context is checked in
            // the waiting form.
            [] { return std::string(); }};
}

// What a waiting form returned: "success" or the error it filled in, and that error's
// context.
struct Returned {
    std::string outcome;
    std::string context;
};

// The error must be taken by reference. Callers write the operation and its error as two arguments
// of one call, and the operation fills the error while the arguments are evaluated; a copy could
// be made before that. The result alone decides the outcome, and the context is copied either way.
template <typename Result, typename ErrorInfo>
Returned returned(const Result& result, const ErrorInfo& error) {
    return {result ? std::string("success") : errorLine(error.error), error.context};
}

// Handles taken while the session lives; none of them keeps it alive.
struct Handles {
    // The DefaultCtor handles are placeholders until handlesOfAnEndedSession assigns the real
    // ones.
    vtr::Container trips{vtr::DefaultCtor{}};
    vtr::Container orders{vtr::DefaultCtor{}};
    vtr::Container people{vtr::DefaultCtor{}};
    vtr::Object plan{vtr::DefaultCtor{}};
    vtr::QueryChain chain{vtr::DefaultCtor{}};
    // The waiting chain reports into chainError, so both live here.
    vtr::Container::QueryJoinError chainError;
    // Null until the setup has a Handles at its final address, because the chain goes on reporting
    // into the chainError beside it. Do not copy or move a Handles once this is set. Being
    // declared after chainError, it is also destroyed before it.
    std::shared_ptr<vtr::QueryChainSync> waitingChain;
    vtr::ShareManager shares{vtr::DefaultCtor{}};
    vtr::SubscribeManager subscriptions{vtr::DefaultCtor{}};
    vtr::GroupManager groups{vtr::DefaultCtor{}};
    // The paths and ids are plain copies, so the cases need neither the fixture nor the session to
    // build their arguments.
    std::string downloadPath;
    std::string uploadPath;
    std::uint64_t homeId = 0;
    std::uint64_t bobId = 0;
};

// One row of the table: the same operation in both forms. The functions capture nothing and reach
// everything through the Handles they are given, which is what lets the waiting form run on
// another thread.
struct Case {
    // Becomes part of the GoogleTest parameter name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    // What the failure context names: the start of its sentence.
    const char* context;
    // Starts the operation and hands back its reports without waiting, so the test can check that
    // the report was already there when the call returned.
    std::function<EndedReports(Handles&)> async;
    std::function<Returned(Handles&)> sync;
};

// The params keep pointers into this table, so it must outlive the tests. The context texts are
// searched for anywhere in the reported context; a short one such as "Failed to" therefore pins
// down less than one that names the container.
const Case kCases[] = {
    {"ContainerQuery", "Failed to query container 'Trips(",
     [](Handles& h) {
         auto d = countingDelegate<QueryDelegate>();
         h.trips.query(d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::QueryJoinError error;
         const vtr::QueryResult result = h.trips.query(error).getQueryResult();
         // The outcome comes from the error rather than from the query result, and it is read only
         // after getQueryResult has returned.
         return Returned{error ? errorLine(error.error) : std::string("success"),
                         error.context};
     }},
    {"ContainerCreate", "Failed to create",
     [](Handles& h) {
         auto d = countingDelegate<CreateContainerDelegate>();
         h.trips.createContainer("days", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::CreateContainerError error;
         return returned(h.trips.createContainer("days", error), error);
     }},
    {"ContainerUpload", "Failed to upload name=\"up.txt\"",
     [](Handles& h) {
         // Uploads and downloads use the recording delegate instead of a counting one, so their
         // context is checked only in the waiting form.
         auto d = std::make_shared<RecordingItemDelegate>();
         h.trips.upload(h.uploadPath, d);
         return recorded(d);
     },
     [](Handles& h) {
         vtr::Container::UploadError error;
         return returned(h.trips.upload(h.uploadPath, error), error);
     }},
    {"ContainerRename", "Failed to rename container 'Trips(",
     [](Handles& h) {
         auto d = countingDelegate<container::RenameDelegate>();
         h.trips.rename("Voyages", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::RenameError error;
         return returned(h.trips.rename("Voyages", error), error);
     }},
    {"ContainerMove", "Failed to move container '",
     [](Handles& h) {
         auto d = countingDelegate<container::MoveDelegate>();
         h.trips.move(h.homeId, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::MoveError error;
         return returned(h.trips.move(h.homeId, error), error);
     }},
    {"ContainerRemove", "Failed to remove container '",
     [](Handles& h) {
         auto d = countingDelegate<container::RemoveDelegate>();
         h.trips.remove(d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::RemoveError error;
         return returned(h.trips.remove(error), error);
     }},
    {"ContainerSetAcl", "Failed to",
     [](Handles& h) {
         auto d = countingDelegate<AclDelegate>();
         h.trips.setAcl({{h.bobId, {vtr::Permissions::Read, vtr::AclScope::User}}}, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::SetAclError error;
         return returned(
             h.trips.setAcl({{h.bobId, {vtr::Permissions::Read, vtr::AclScope::User}}}, error),
             error);
     }},
    {"ContainerShare", "Failed to",
     [](Handles& h) {
         auto d = countingDelegate<ShareDelegate>();
         h.trips.share(h.bobId, "for bob", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::ShareError error;
         return returned(h.trips.share(h.bobId, "for bob", error), error);
     }},
    {"ContainerPublish", "Failed to",
     [](Handles& h) {
         auto d = countingDelegate<PublishDelegate>();
         h.trips.publish(vtr::PublishAccess::Read, vtr::PublishVisibility::Public, "trips",
                         "pw", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Container::PublishError error;
         return returned(h.trips.publish(vtr::PublishAccess::Read,
                                         vtr::PublishVisibility::Public, "trips", "pw", error),
                         error);
     }},
    {"ObjectDownload", "Failed to download with name=",
     [](Handles& h) {
         auto d = std::make_shared<RecordingItemDelegate>();
         h.plan.download(h.downloadPath, d);
         return recorded(d);
     },
     [](Handles& h) {
         vtr::Object::DownloadError error;
         return returned(h.plan.download(h.downloadPath, error), error);
     }},
    {"ObjectKeyValues", "Failed to UpdateKeyValues",
     [](Handles& h) {
         auto d = countingDelegate<UpdateKeyValuesDelegate>();
         h.plan.updateKeyValues({{"mood", {"sunny", false}}}, d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::UpdateKeyValuesError error;
         return returned(h.plan.updateKeyValues({{"mood", {"sunny", false}}}, error), error);
     }},
    {"ObjectRename", "Failed to rename object 'plan.txt(",
     [](Handles& h) {
         auto d = countingDelegate<object::RenameDelegate>();
         h.plan.rename("route.txt", d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::Object::RenameError error;
         return returned(h.plan.rename("route.txt", error), error);
     }},
    // Chains made and answered while the session lived.
    {"Join", "Failed to join container with containerToQuery=people(",
     [](Handles& h) {
         auto d = countingDelegate<JoinDelegate>();
         // The chain already holds its answered query on orders, so this join is the first step
         // that meets the ended session. The context names people, the container being joined, and
         // not orders.
         h.chain.join(h.people, "owner", "id", d);
         return counted(d);
     },
     [](Handles& h) {
         // This join takes no error argument: its failure goes into the chainError given when the
         // chain was made. The setup checked that chainError was clear, so an error found here
         // comes from the join.
         const vtr::QueryChainSync joined = h.waitingChain->join(h.people, "owner", "id");
         const bool failed = static_cast<bool>(h.chainError);
         return Returned{failed ? errorLine(h.chainError.error) : std::string("success"),
                         h.chainError.context};
     }},
    {"ListMyShares", "Failed to list my shares!",
     [](Handles& h) {
         auto d = countingDelegate<ListSharesDelegate>();
         h.shares.listMyShares(d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::ShareManager::ListSharesError error;
         return returned(h.shares.listMyShares(error), error);
     }},
    {"ListAvailableShares", "Failed to list available shares!",
     [](Handles& h) {
         auto d = countingDelegate<ListSharesDelegate>();
         h.shares.listAvailableShares(d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::ShareManager::ListSharesError error;
         return returned(h.shares.listAvailableShares(error), error);
     }},
    {"GetSubscriptions", "Failed to get subscriptions",
     [](Handles& h) {
         auto d = countingDelegate<GetSubscriptionsDelegate>();
         h.subscriptions.getSubscriptions(d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::SubscribeManager::GetSubscriptionsError error;
         return returned(h.subscriptions.getSubscriptions(error), error);
     }},
    {"ListGroups", "Failed to list groups",
     [](Handles& h) {
         auto d = countingDelegate<ListGroupsDelegate>();
         h.groups.listGroups(d);
         return counted(d);
     },
     [](Handles& h) {
         vtr::GroupManager::ListGroupsError error;
         return returned(h.groups.listGroups(error), error);
     }},
    {"SearchGroups", "Failed to search groups",
     [](Handles& h) {
         auto d = countingDelegate<SearchGroupsDelegate>();
         h.groups.searchGroups(vtr::GroupFilter(), d, 0);
         return counted(d);
     },
     [](Handles& h) {
         vtr::GroupManager::SearchGroupsError error;
         return returned(h.groups.searchGroups(vtr::GroupFilter(), 0, error), error);
     }},
};

enum class HandleForm { Async, Waiting };

struct Param {
    // Points into kCases; the row is not copied.
    const Case* c;
    HandleForm form;
};

// For example, the ContainerQuery row gives "ContainerQuery_Delegate" and
// "ContainerQuery_Waiting".
std::string nameOf(const Param& p) {
    return std::string(p.c->name) + (p.form == HandleForm::Async ? "_Delegate" : "_Waiting");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Param's namespace;
// without it a failing case would print the raw bytes of the struct.
void PrintTo(const Param& p, std::ostream* out) { *out << nameOf(p); }

class PublicHandlesAfterSessionEndTest : public PublicWorkloadTest,
                                         public ::testing::WithParamInterface<Param> {
protected:
    // Handles of every kind, the chains answered; then the session's last handle dropped.
    std::shared_ptr<Handles> handlesOfAnEndedSession() {
        // Shared, because the waiting form's thread keeps its own hold on the handles and may
        // outlast the test body.
        auto h = std::make_shared<Handles>();
        // Two folders whose documents pair up, for the joins: orders by "owner", people by "id".
        const auto orders = model().addContainer(homeId(), "orders");
        // The "owner" value "7" here equals the "id" value "7" of p7.txt below, so the two folders
        // have a pair to join.
        model().addDocument(orders, {"o7.txt", "text/plain", 0, {{"owner", {"7", false}}}});
        const auto people = model().addContainer(homeId(), "people");
        model().addDocument(people, {"p7.txt", "text/plain", 0, {{"id", {"7", false}}}});
        h->trips = containerIn(home(), "Trips");
        h->orders = containerIn(home(), "orders");
        h->people = containerIn(home(), "people");
        h->plan = objectIn(h->trips, "plan.txt");
        auto listed = countingDelegate<QueryDelegate>();
        h->chain = h->orders.query(listed);
        // The query must be answered before the session goes, so that the join starts from a
        // finished chain and not from one cut off halfway. EXPECT is used because the ASSERT
        // macros return without a value, which this function cannot do.
        EXPECT_TRUE(listed->waitForReport());
        h->waitingChain = std::make_shared<vtr::QueryChainSync>(h->orders.query(h->chainError));
        EXPECT_FALSE(h->chainError) << h->chainError.context;
        h->shares = session().shareManager();
        h->subscriptions = session().subscribeManager();
        h->groups = session().groupManager();
        h->downloadPath = localFile("plan.txt");
        h->uploadPath = localFile("up.txt");
        // The file really exists, so a missing source cannot be the reason the upload fails.
        writeFile(h->uploadPath, "a line never sent");
        h->homeId = homeId();
        h->bobId = bobId();
        // Lets the setup's own work finish first, so that none of it is still running when the
        // session is dropped.
        settle();
        // Assigning an empty handle over the fixture's one releases the session; the handles
        // collected above do not keep it alive.
        session() = vtr::Vantrel(vtr::DefaultCtor{});
        // Settles again so that whatever dropping the session sets off is over before the test
        // takes its request count.
        settle();
        return h;
    }
};

// Takes the handles of an ended session, notes the request count, runs one form of one case, and
// compares the count again after settling. The delegate form is checked on the calling thread and
// the waiting form through a future with a time limit.
TEST_P(PublicHandlesAfterSessionEndTest, ReportsTheEndOnceBeforeReturningAndSendsNothing) {
    const Case& c = *GetParam().c;
    const std::shared_ptr<Handles> h = handlesOfAnEndedSession();
    ASSERT_TRUE(h->trips && h->plan && h->people);
    // Taken after the setup has settled, so the setup's own requests are in the baseline and any
    // difference at the end belongs to the operation.
    const std::size_t before = service().requestCount();

    if (GetParam().form == HandleForm::Async) {
        const EndedReports reports = c.async(*h);
        // Reported on this thread, before the call returned: no waiting here.
        EXPECT_EQ(reports.count(), 1);
        EXPECT_EQ(reports.last(), kEnded);
        const std::string context = reports.context();
        // The upload and download cases give an empty context here.
        if (!context.empty()) {
            EXPECT_NE(context.find(c.context), std::string::npos) << context;
        }
        settle();
        // A second, late report would have arrived while settling and would show as 2.
        EXPECT_EQ(reports.count(), 1);
    } else {
        // On a thread of its own, which keeps what it uses: a form that waited for ever
        // fails the case rather than hanging it.
        auto done = std::make_shared<std::promise<Returned>>();
        // The future is taken before the thread starts, while this function is the only user of
        // the promise.
        std::future<Returned> result = done->get_future();
        // Detached, since joining a form that never returns would hang the test. The thread owns
        // shares of the handles and the promise and a copy of the function, so it uses nothing on
        // this stack if the assertion below ends the test first.
        std::thread([h, done, run = c.sync] { done->set_value(run(*h)); }).detach();
        ASSERT_EQ(result.wait_for(Latch::kGenerousTimeout), std::future_status::ready)
            << "the waiting form did not return";
        const Returned got = result.get();
        EXPECT_EQ(got.outcome, kEnded);
        // Checked for every case, the transfers included, since each waiting form hands back its
        // own context.
        EXPECT_NE(got.context.find(c.context), std::string::npos) << got.context;
    }
    settle();
    // Counts requests of every kind, not only those the operation would normally make.
    EXPECT_EQ(service().requestCount(), before) << "a request was sent for an ended session";
}

// Gives two params for each row, the delegate form first: the 18 rows make 36 tests.
std::vector<Param> params() {
    std::vector<Param> all;
    // Must loop by reference: the address stored below has to be that of the table's row, not of a
    // loop copy that is gone after each round.
    for (const Case& c : kCases) {
        all.push_back({&c, HandleForm::Async});
        all.push_back({&c, HandleForm::Waiting});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Families, PublicHandlesAfterSessionEndTest,
                         ::testing::ValuesIn(params()),
                         [](const auto& info) { return nameOf(info.param); });

// A suite of its own, because GoogleTest does not allow TEST_F and TEST_P to share one fixture
// class, and this test takes no parameter.
class PublicHandlesReadAfterSessionEndTest : public PublicWorkloadTest {};

// What the handles hold stays readable, and the publish manager has nothing left to list.
TEST_F(PublicHandlesReadAfterSessionEndTest, WhatTheHandlesHoldStaysReadable) {
    vtr::Container trips = containerIn(home(), "Trips");
    vtr::Object plan = objectIn(trips, "plan.txt");
    // Both managers are taken while the session lives; what they answer once it has ended is
    // checked at the end.
    vtr::PublishManager published = session().publishManager();
    vtr::GroupManager groups = session().groupManager();
    ASSERT_TRUE(trips && plan);
    settle();
    session() = vtr::Vantrel(vtr::DefaultCtor{});
    settle();

    // Names and ids are compared with the values known to the fixture, so a handle that went blank
    // with its session would fail here.
    EXPECT_EQ(trips.name(), "Trips");
    EXPECT_EQ(trips.id(), tripsId());
    EXPECT_EQ(plan.name(), "plan.txt");
    EXPECT_EQ(plan.id(), planId());
    // These two calls have no delegate or error to report to, so the ended session shows as an
    // empty list and a tenant id of 0.
    EXPECT_TRUE(published.getPublished().empty());
    EXPECT_EQ(groups.getTenantId(), 0u);
}

}  // namespace
