/*
 * Attaches the share endpoints once the base hook has run, and wraps items that the session caches
 * by id in public handles.
 */
#include "support/PublicSharingFixture.h"

#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"

void PublicSharingTest::beforeLogIn() {
    WebShareSessionTest::beforeLogIn();
    shares_ = vt::testing::ShareEndpoints::attach(service(), model().shared_from_this());
}

vtr::Container PublicSharingTest::container(std::uint64_t id) {
    return vtr::Container(cacheFolder(id));
}

vtr::Object PublicSharingTest::object(std::uint64_t id) { return vtr::Object(cacheDocument(id)); }
