#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LocalService.h"
#include "support/PublicItemsFixture.h"
#include "support/RecordingItemDelegate.h"
#include "vtr/Container.h"
#include "vtr/Object.h"

namespace {

using vt::testing::RequestMatch;
using Recorder = std::shared_ptr<RecordingItemDelegate>;

const std::chrono::milliseconds kGenerous = vt::testing::generousWait();

Recorder creationRecorder() { return std::make_shared<RecordingItemDelegate>(); }

class PublicItemCreationTest : public PublicItemsTest {};

// The form with a delegate returns the provisional container, which later shows the
// service's id; the waiting forms return the confirmed one.
TEST_F(PublicItemCreationTest, ContainersShowTheirServerIdOnceConfirmed) {
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto d = creationRecorder();
    vtr::Container reports = home().createContainer("reports", d);
    ASSERT_TRUE(reports);
    EXPECT_EQ(reports.name(), "reports");
    EXPECT_EQ(reports.parentId(), homeId());
    EXPECT_FALSE(reports.idLoaded());
    const std::uint64_t temporary = reports.id();
    ASSERT_TRUE(held->waitForHeld(1, kGenerous));
    held->release();
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->last(), "success(reports)");
    EXPECT_TRUE(reports.idLoaded());
    EXPECT_NE(reports.id(), temporary);
    EXPECT_EQ(reports.id(), d->lastContainer().id());
    EXPECT_EQ(model().container(reports.id())->name, "reports");

    const vtr::Container waited = home().createContainer("waited");
    EXPECT_TRUE(waited.idLoaded());
    EXPECT_EQ(model().container(waited.id())->name, "waited");
    vtr::Container::CreateContainerError error;
    const auto returned = home().createContainer("returned", error);
    ASSERT_TRUE(returned) << error;
    EXPECT_TRUE(returned.value().idLoaded());
}

// Creation in a container that still waits for its id waits for it, then names the server's
// id; the waiting forms wait for both.
TEST_F(PublicItemCreationTest, CreationInAJustCreatedContainerWaitsForItsId) {
    auto held = service().hold(RequestMatch::soap("newFolder"));
    auto outer = creationRecorder();
    vtr::Container parent = home().createContainer("outer", outer);
    auto inner = creationRecorder();
    vtr::Container child = parent.createContainer("inner", inner);
    auto doc = creationRecorder();
    vtr::Object object = parent.createObject("note.txt", doc);
    EXPECT_TRUE(child);
    EXPECT_TRUE(object);
    ASSERT_TRUE(held->waitForHeld(1, kGenerous));
    EXPECT_EQ(service().requestCount(RequestMatch::soap("newFolder")), 1u)
        << "the inner creation waits for the outer one";
    held->release();
    ASSERT_TRUE(outer->waitFor());
    ASSERT_TRUE(inner->waitFor());
    ASSERT_TRUE(doc->waitFor());
    EXPECT_EQ(inner->last(), "success(inner)");
    EXPECT_EQ(doc->last(), "success(note.txt)");
    EXPECT_EQ(model().container(child.id())->parentId, parent.id());
    EXPECT_EQ(model().document(object.id())->folderId, parent.id());

    const vtr::Container a = home().createContainer("a");
    const vtr::Container b = vtr::Container(a).createContainer("b");
    EXPECT_EQ(model().container(b.id())->parentId, a.id());
}

// Key values reach the service with their flags; the form without key values sends none.
TEST_F(PublicItemCreationTest, ObjectsCarryTheirKeyValues) {
    const vtr::KeyValues values = {{"a", {"1", true}}, {"b", {"2", false}}};
    const vtr::Object object = home().createObject("with.txt", values);
    EXPECT_TRUE(object.idLoaded());
    auto d = creationRecorder();
    home().createObject("without.txt", d);
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->last(), "success(without.txt)");
    for (const auto& record : model().documentsIn(homeId())) {
        EXPECT_EQ(record.fields.metadata,
                  record.fields.name == "with.txt" ? values : vtr::KeyValues{})
            << record.fields.name;
    }
    vtr::Container::CreateObjectError error;
    const auto returned = home().createObject("returned.txt", {}, error);
    ASSERT_TRUE(returned) << error;
}

// A key that is not an XML element name refuses the creation at the call, in every form: the
// exception is the call's one answer, the delegate hears nothing, and nothing is sent.
TEST_F(PublicItemCreationTest, AnInvalidKeyRefusesTheCreationWithTheExceptionAlone) {
    const vtr::KeyValues invalid = {{"bad key", {"1", false}}, {"good", {"2", false}}};
    const std::size_t sent = service().requestCount(RequestMatch::soap("createDocument"));
    auto d = creationRecorder();
    EXPECT_THROW(home().createObject("a.txt", invalid, d), std::invalid_argument);
    EXPECT_THROW(home().createObject("b.txt", invalid), std::invalid_argument);
    vtr::Container::CreateObjectError error;
    EXPECT_THROW(home().createObject("c.txt", invalid, error), std::invalid_argument);
    EXPECT_FALSE(error);
    // The adapter of the first call is gone by now: an answer it owed would have come.
    EXPECT_EQ(d->count(), 0u) << ::testing::PrintToString(d->lines());
    EXPECT_EQ(service().requestCount(RequestMatch::soap("createDocument")), sent);
    EXPECT_TRUE(model().documentsIn(homeId()).empty());
}

// The sentences, byte for byte, with the container named as it is when written.
TEST_F(PublicItemCreationTest, FailuresNameTheNewItemAndTheContainer) {
    const vtr::Container docs = home().createContainer("docs");
    const vt::testing::Reply fault{409, vt::testing::soapFault(409, "Conflict", "taken", "")};
    service().failWith(RequestMatch::soap("newFolder"), fault);
    service().failWith(RequestMatch::soap("createDocument"), fault);
    const std::string named = "docs(" + std::to_string(docs.id()) + ")";

    auto d = creationRecorder();
    vtr::Container(docs).createContainer("a", d);
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->last(), "error(409,\"taken\",\"\")");
    EXPECT_EQ(d->report(), "Failed to create container named\"a\" in container '" + named + "'");

    vtr::Container::CreateObjectError error;
    EXPECT_FALSE(vtr::Container(docs).createObject("x.txt", {{"secret", {"v", false}}}, error));
    EXPECT_NE(error.context.find("Failed to create Object in container '" + named +
                                 "', name=\"x.txt\""),
              std::string::npos)
        << error.context;
    EXPECT_EQ(error.context.find("secret"), std::string::npos) << "key values are not named";
}

TEST_F(PublicItemCreationTest, EmptyHandlesAreFalse) {
    EXPECT_FALSE(vtr::Container(vtr::DefaultCtor{}));
    EXPECT_FALSE(vtr::Container(std::shared_ptr<VTN::Container>()));
    EXPECT_FALSE(vtr::Object(vtr::DefaultCtor{}));
    EXPECT_FALSE(vtr::Object(std::shared_ptr<VTN::Object>()));
}

}  // namespace
