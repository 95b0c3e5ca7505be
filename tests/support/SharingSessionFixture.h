#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/ShareEndpoints.h"
#include "support/LoggedInSessionFixture.h"
#include "support/ModelListingUpdater.h"

namespace VTN {
class Item;
class ShareManagerInternal;
}  // namespace VTN

// A logged-in session of "ann" whose service also answers shares and access lists, with a
// second user "bob" to share with. `listings()` answers folder queries from the model and
// caches model items in the session's cache, for a share manager built on it.
class SharingSessionTest : public LoggedInSessionTest {
protected:
    void SetUp() override;
    void TearDown() override;

    vt::testing::ShareEndpoints& shares() { return *shares_; }
    std::uint64_t bobId() const { return bobId_; }
    ModelListingUpdater& listings() { return *listings_; }
    // The session's own share manager.
    VTN::ShareManagerInternal& sessionManager();

    // A model folder or document, made and cached in the session.
    std::shared_ptr<VTN::Item> cachedFolder(std::uint64_t parentId, const std::string& name);
    std::shared_ptr<VTN::Item> cachedDocument(std::uint64_t folderId, const std::string& name);

private:
    std::shared_ptr<vt::testing::ShareEndpoints> shares_;
    std::unique_ptr<ModelListingUpdater> listings_;
    std::uint64_t bobId_ = 0;
};
