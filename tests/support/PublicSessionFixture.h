#pragma once

#include "support/StorageServiceFixture.h"
#include "vtr/Vantrel.h"

// A public session of "ann" logged in against the local service's storage model through
// vtr::Vantrel::logIn: the log-in has been answered before the test body runs. The handle is
// dropped in TearDown, before the service stops.
class PublicSessionTest : public StorageServiceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    vtr::Vantrel& session() { return session_; }

private:
    vtr::Vantrel session_{vtr::DefaultCtor{}};
};
