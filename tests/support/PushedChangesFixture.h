#pragma once

#include <memory>

#include "model/DocumentEndpoints.h"
#include "push/PushPorts.h"
#include "support/LoggedInSessionFixture.h"

// A logged-in session whose service answers document requests too and hands out push ports,
// and whose storage model announces each change it makes on every port: what one client
// changes reaches the others as a pushed event (its own client passes it over).
class PushedChangesTest : public LoggedInSessionTest {
protected:
    void beforeLogIn() override;
    void afterSessionEnds() override;

    vt::testing::PushPorts& ports() { return *ports_; }
    vt::testing::DocumentEndpoints& documents() { return *documents_; }

private:
    std::shared_ptr<vt::testing::DocumentEndpoints> documents_;
    std::unique_ptr<vt::testing::PushPorts> ports_;
};
