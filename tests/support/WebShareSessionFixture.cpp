/*
 * Fills the local service's model with the folders and documents of two users before the session
 * logs in, then gives tests short ways to use them. The ids kept by beforeLogIn drive the rest:
 * cacheFolder and cacheDocument turn one into an item of the session's cache, and shareItem makes
 * one a share on the service's side. The remaining helpers build paths from the user's id and
 * search the service's request log.
 */
#include "support/WebShareSessionFixture.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/items/ObjectInternal.h"
#include "internal/collaboration/PublishManagerInternal.h"
#include "internal/collaboration/SubscribeManagerInternal.h"
#include "internal/session/Vantrel.h"
#include "records/Document.h"
#include "records/Folder.h"

using vt::testing::RequestMatch;

void WebShareSessionTest::beforeLogIn() {
    // Has to be set before anything calls shareItem, since webShares() dereferences this pointer;
    // a derived beforeLogIn therefore calls this one first.
    webShares_ = vt::testing::WebShareEndpoints::attach(service(), model().shared_from_this());
    tripsId_ = model().addContainer(homeId(), "Trips");
    notesId_ = model().addDocument(homeId(), {"notes.txt"});
    bobId_ = model().addUser(kTenant, kBob, "hidden");
    // Needs the user added just above: the album's parent is the home folder id in bob's record.
    albumId_ = model().addContainer(model().user(kBob)->homeFolderId, "Album");
    photoId_ = model().addDocument(albumId_, {"photo.jpg"});
}

VTN::PublishManagerInternal& WebShareSessionTest::publisher() {
    // A cast to a reference throws std::bad_cast when the manager is of another class, so a test
    // stops here rather than going on with a null pointer.
    return dynamic_cast<VTN::PublishManagerInternal&>(*session()->publishManager());
}

VTN::SubscribeManagerInternal& WebShareSessionTest::subscriber() {
    return dynamic_cast<VTN::SubscribeManagerInternal&>(*session()->subscribeManager());
}

std::shared_ptr<VTN::ContainerInternal> WebShareSessionTest::cacheFolder(std::uint64_t id) {
    const auto stored = model().container(id);
    if (!stored) {
        throw std::invalid_argument("no folder " + std::to_string(id));
    }
    NIMB::Folder folder(stored->name);
    folder.id = id;
    folder.parentId = stored->parentId;
    return cache()->getOrCreateContainerInternal(folder);
}

std::shared_ptr<VTN::ObjectInternal> WebShareSessionTest::cacheDocument(std::uint64_t id) {
    const auto stored = model().document(id);
    if (!stored) {
        throw std::invalid_argument("no document " + std::to_string(id));
    }
    NIMB::Document document(stored->name);
    document.id = id;
    document.folderId = stored->folderId;
    return cache()->getOrCreateObjectInternal(document);
}

std::uint64_t WebShareSessionTest::shareItem(const std::string& ownerName, std::uint64_t itemId,
                                             std::uint64_t folderId, const std::string& name) {
    vt::testing::WebShareEndpoints::WebShare share;
    share.ownerId = model().user(ownerName)->id;
    share.ownerName = ownerName;
    share.name = name;
    share.itemId = itemId;
    share.folderId = folderId;
    return webShares().addWebShare(share);
}

std::string WebShareSessionTest::webSharesPath() const {
    return "/v1/users/" + std::to_string(userId()) + "/webshares";
}

std::string WebShareSessionTest::favoritesPath() const {
    return "/v1/users/" + std::to_string(userId()) + "/favorites";
}

RequestMatch WebShareSessionTest::publishRequests() const {
    return RequestMatch::rest("POST", webSharesPath());
}

RequestMatch WebShareSessionTest::withdrawals(const std::string& base) const {
    // With the slash and the prefix match, a DELETE of base + "/31" counts, whereas one of the
    // base path itself does not.
    RequestMatch match = RequestMatch::rest("DELETE", base + "/");
    match.pathIsPrefix = true;
    return match;
}

std::string WebShareSessionTest::lastBody(const RequestMatch& match) {
    const auto sent = service().requests();
    for (auto request = sent.rbegin(); request != sent.rend(); ++request) {
        if (match.matches(*request)) {
            return request->body;
        }
    }
    // Records the failure without leaving the function, which still has to return a string.
    ADD_FAILURE() << "no such request was sent";
    return std::string();
}
