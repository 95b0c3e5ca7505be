#pragma once

#include <memory>
#include <string>

#include "model/DocumentEndpoints.h"
#include "support/TransferServiceFixture.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"

// A public session of "ann" against the local service with document content and the document
// requests (DocumentEndpoints), for the operations of container and object handles; the
// private local folder of TransferServiceTest holds the files transfers read and write. The
// log-in has been answered before the test body runs; the handles go in TearDown, before the
// service stops.
class PublicItemsTest : public TransferServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    vtr::Vantrel& session() { return session_; }
    vt::testing::DocumentEndpoints& documents() { return *documents_; }
    // The account's root container, which is the user's home.
    vtr::Container home();
    // The handle of an item of home by name, from a fresh listing; a false handle (and a
    // test failure) when there is none.
    vtr::Object objectInHome(const std::string& name);
    vtr::Container containerInHome(const std::string& name);
    // A document of home with `content` stored, listed so that its handle is known.
    vtr::Object storedObject(const std::string& name, const std::string& content);

private:
    vtr::Item itemInHome(const std::string& name);

    vtr::Vantrel session_{vtr::DefaultCtor{}};
    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
};
