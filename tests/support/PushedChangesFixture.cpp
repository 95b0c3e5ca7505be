#include "support/PushedChangesFixture.h"

#include <string>

void PushedChangesTest::beforeLogIn() {
    documents_ = vt::testing::DocumentEndpoints::attach(service(), model().shared_from_this());
    // Newer than the model's routes, which refuse actions they do not know.
    ports_ = std::make_unique<vt::testing::PushPorts>(service());
    vt::testing::PushPorts* ports = ports_.get();
    model().announceChangesTo([ports](const std::string& message) { ports->pushToAll({message}); });
}

void PushedChangesTest::afterSessionEnds() {
    // The ports end before the service, letting their held polls go.
    model().announceChangesTo({});
    ports_.reset();
}
