#pragma once

#include <cstdint>
#include <memory>

#include "model/ShareEndpoints.h"
#include "support/WebShareSessionFixture.h"
#include "vtr/Container.h"
#include "vtr/Object.h"

// The session of WebShareSessionTest (ann's "Trips" and "notes.txt", bob's "Album" with
// "photo.jpg") whose service also answers shares and access lists, with public handles over
// the items the session holds.
class PublicSharingTest : public WebShareSessionTest {
protected:
    void beforeLogIn() override;

    vt::testing::ShareEndpoints& shares() { return *shares_; }

    // Handles over the model's folder or document, cached in the session first.
    vtr::Container container(std::uint64_t id);
    vtr::Object object(std::uint64_t id);

private:
    std::shared_ptr<vt::testing::ShareEndpoints> shares_;
};
