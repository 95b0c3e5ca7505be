#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "LocalService.h"
#include "model/WebShareEndpoints.h"
#include "support/LoggedInSessionFixture.h"

namespace VTN {
class ContainerInternal;
class ObjectInternal;
class PublishManagerInternal;
class SubscribeManagerInternal;
}  // namespace VTN

// A logged-in session of "ann" with the local service's web shares and favourites. Ann owns
// the folder "Trips" and the document "notes.txt", both in her home folder; a second user,
// "bob", owns the folder "Album" with the document "photo.jpg" in it. Nothing is published or
// subscribed at first. A derived fixture that wants shares at log-in adds them in its own
// `beforeLogIn`, after calling this one.
class WebShareSessionTest : public LoggedInSessionTest {
protected:
    static constexpr const char* kBob = "bob";

    void beforeLogIn() override;

    vt::testing::WebShareEndpoints& webShares() { return *webShares_; }
    VTN::PublishManagerInternal& publisher();
    VTN::SubscribeManagerInternal& subscriber();

    // The model's folder or document, cached in the session as the service describes it.
    std::shared_ptr<VTN::ContainerInternal> cacheFolder(std::uint64_t id);
    std::shared_ptr<VTN::ObjectInternal> cacheDocument(std::uint64_t id);

    // A web share of `ownerName`'s folder, or of a document when `folderId` (its folder) is
    // not 0; returns its id.
    std::uint64_t shareItem(const std::string& ownerName, std::uint64_t itemId,
                            std::uint64_t folderId = 0, const std::string& name = "shared");

    // The paths below ann's user resource, and matches for the requests sent to them.
    std::string webSharesPath() const;
    std::string favoritesPath() const;
    vt::testing::RequestMatch publishRequests() const;
    vt::testing::RequestMatch withdrawals(const std::string& base) const;
    // The body of the last request that matches; a test failure when none does.
    std::string lastBody(const vt::testing::RequestMatch& match);

    std::uint64_t tripsId_ = 0;
    std::uint64_t notesId_ = 0;
    std::uint64_t bobId_ = 0;
    std::uint64_t albumId_ = 0;
    std::uint64_t photoId_ = 0;

private:
    std::shared_ptr<vt::testing::WebShareEndpoints> webShares_;
};
