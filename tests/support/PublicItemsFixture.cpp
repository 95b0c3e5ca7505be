/*
 * Logs one session in and finds items by name in a new listing of home. The typed lookups cast the
 * item found, and storedObject writes to the store before it takes the same path, so the item is
 * there to be listed.
 */
#include "support/PublicItemsFixture.h"

#include <gtest/gtest.h>

#include "vtr/Account.h"
#include "vtr/Filter.h"
#include "vtr/QueryChainSync.h"
#include "vtr/QueryResult.h"

void PublicItemsTest::SetUp() {
    TransferServiceTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    documents_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    vtr::Vantrel::LogInError error;
    session_ = vtr::Vantrel::logIn(kUser, kPassword, kTenant, error);
    ASSERT_TRUE(session_) << "the log-in failed: " << error;
    ASSERT_EQ(home().id(), homeId());
}

void PublicItemsTest::TearDown() {
    session_ = vtr::Vantrel(vtr::DefaultCtor{});
    documents_.reset();
    TransferServiceTest::TearDown();
}

vtr::Container PublicItemsTest::home() { return session_.account().rootContainer(); }

vtr::Item PublicItemsTest::itemInHome(const std::string& name) {
    vtr::Filter filter;
    // Tests put documents straight into the store, behind the session's back, so a cached listing
    // could miss them.
    filter.setByPassCache(true);
    const vtr::QueryResult listing = home().query(filter).getQueryResult();
    for (const vtr::Item& item : listing.getItemsSnapshot()) {
        if (item.name() == name) return item;
    }
    ADD_FAILURE() << "home holds no item " << name;
    return vtr::Item(vtr::DefaultCtor{});
}

vtr::Object PublicItemsTest::objectInHome(const std::string& name) {
    return vtr::Vantrel::castObject(itemInHome(name));
}

vtr::Container PublicItemsTest::containerInHome(const std::string& name) {
    return vtr::Vantrel::castContainer(itemInHome(name));
}

vtr::Object PublicItemsTest::storedObject(const std::string& name, const std::string& content) {
    store().put(homeId(), name, content);
    return objectInHome(name);
}
