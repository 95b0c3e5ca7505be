#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/collaboration/ShareManagerInternal.h"
#include "support/CountingPublicDelegate.h"
#include "support/InsideReport.h"
#include "support/PublicOperationFamilies.h"
#include "vtr/Container.h"
#include "vtr/Object.h"

namespace {

template <typename Result, typename ErrorInfo>
std::string outcome(const Result& result, const ErrorInfo& error) {
    return result ? std::string("success") : errorLine(error.error);
}

class ClearedCacheHandlesTest : public PublicOperationsTest {
protected:
    void TearDown() override {
        InsideReport::disarm();
        PublicOperationsTest::TearDown();
    }
};

// Every family of public operations, and the container changes, on handles taken before the
// cache was cleared, each on targets of its own: the service knows the items by their ids, so
// each works, the cache taking the item again. The share manager's requests keep their own
// rule: an item the cache does not hold is refused, saying the cache may have been cleared.
TEST_F(ClearedCacheHandlesTest, EveryOperationOnAHandleTakenBeforeTheClearWorks) {
    struct ContainerCase {
        std::string name;
        std::function<std::string(OperationHandles&)> run;
    };
    const std::set<std::string> refusedByTheShareManager{"Share", "Publish",
                                                         "object access list"};
    const std::string refusal = std::string("error(400,\"Client Error\",\"") +
                                VTN::ShareManagerInternal::kNotCached + "\")";
    std::vector<ContainerCase> cases;
    for (const PublicOperationFamily& family : publicOperationFamilies()) {
        if (family.name != std::string("LogIn")) {
            cases.push_back({family.name, family.returning});
        }
    }
    cases.push_back({"container rename", [](OperationHandles& h) {
                         vtr::Container::RenameError error;
                         return outcome(h.trips.rename(h.tagged("Walks"), error), error);
                     }});
    cases.push_back({"container move", [](OperationHandles& h) {
                         vtr::Container::MoveError error;
                         return outcome(h.trips.move(h.orders.id(), error), error);
                     }});
    cases.push_back({"container remove", [](OperationHandles& h) {
                         vtr::Container::RemoveError error;
                         return outcome(h.trips.remove(error), error);
                     }});
    cases.push_back({"object access list", [](OperationHandles& h) {
                         vtr::Object::GetAclError error;
                         return outcome(h.plan.getAcl(error), error);
                     }});
    int tag = 0;
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.name);
        OperationHandles h = handles(std::to_string(++tag));
        ASSERT_TRUE(session().clearCache());
        EXPECT_EQ(c.run(h), refusedByTheShareManager.count(c.name) ? refusal : "success");
    }
    // The session goes on: a listing finds the items again and they work.
    OperationHandles h = handles(std::to_string(++tag));
    vtr::Object::RenameError error;
    EXPECT_EQ(outcome(h.plan.rename(h.tagged("again.txt"), error), error), "success");
}

// Each family's report clears the cache: the report stays the only one and the session, its
// listings and its creations go on working in the new cache.
TEST_F(ClearedCacheHandlesTest, ClearingTheCacheInsideEveryFamilysReport) {
    int tag = 0;
    for (const PublicOperationFamily& family : publicOperationFamilies()) {
        if (family.name == std::string("LogIn")) continue;
        SCOPED_TRACE(family.name);
        OperationHandles h = handles(std::to_string(++tag));
        vtr::Vantrel& session = this->session();
        InsideReport::armOnce([&session] { EXPECT_TRUE(session.clearCache()); });
        const DelegateReports reports = family.delegate(h);
        ASSERT_TRUE(reports.waitForFirst());
        settle();
        EXPECT_EQ(reports.count(), 1);
        InsideReport::disarm();
    }
    vtr::Container::CreateContainerError error;
    const auto made = home().createContainer("after the clears", error);
    ASSERT_TRUE(made) << errorLine(error.error);
    EXPECT_EQ(containerIn(home(), "after the clears").id(), made.value().id());
}

}  // namespace
