/*
 * Adds sharing to the logged-in session: set-up attaches the share endpoints to the model, creates
 * the second user, and builds the listing updater over the model and the session's cache. The item
 * helpers put a folder or document into the model first and then cache the result.
 */
#include "support/SharingSessionFixture.h"

#include "internal/collaboration/ShareManagerInternal.h"
#include "internal/session/VantrelInternal.h"

void SharingSessionTest::SetUp() {
    // Must come first: the lines below use the service, model and cache it prepares.
    LoggedInSessionTest::SetUp();
    shares_ = vt::testing::ShareEndpoints::attach(service(), model().shared_from_this());
    bobId_ = model().addUser(kTenant, "bob", "pw");
    listings_ = std::make_unique<ModelListingUpdater>(model(), cache());
}

void SharingSessionTest::TearDown() {
    // The listings go after the session (its cache holds items that name them as their
    // updater) and before the model they read.
    endSession();
    listings_.reset();
    LoggedInSessionTest::TearDown();
}

VTN::ShareManagerInternal& SharingSessionTest::sessionManager() {
    // The reference cast throws std::bad_cast if the hub's manager has another type.
    return dynamic_cast<VTN::ShareManagerInternal&>(*hub().shareManager());
}

std::shared_ptr<VTN::Item> SharingSessionTest::cachedFolder(std::uint64_t parentId,
                                                           const std::string& name) {
    return listings_->cacheFolder(model().addContainer(parentId, name));
}

std::shared_ptr<VTN::Item> SharingSessionTest::cachedDocument(std::uint64_t folderId,
                                                             const std::string& name) {
    return listings_->cacheDocument(model().addDocument(folderId, {name}));
}
