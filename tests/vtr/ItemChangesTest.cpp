/*
 * Drives container and object handles against the local service and compares what the caller is
 * told, what the handle shows and what the service's model holds. Items are seeded through
 * `model()` or `store()` first and then looked up as handles. A change can be asked for with a
 * delegate, in a waiting form that throws, or in a waiting form that fills an error object. With a
 * delegate the test calls `waitFor()` before reading the outcome, except where the report is due
 * before the call returns. Refusals are arranged with `failWith` ahead of the call, and request
 * counts taken before and after show whether anything was sent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "support/PublicItemsFixture.h"
#include "support/RecordingItemDelegate.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/util/Exception.h"

namespace {

using vt::testing::RequestMatch;
using Recorder = std::shared_ptr<RecordingItemDelegate>;

// A fresh recorder per call keeps its lines and count about that call alone, which the checks on
// the complete list of lines rely on.
Recorder recorder() { return std::make_shared<RecordingItemDelegate>(); }

// Of the texts in this fault, "not yours" is the one that comes back to the caller: the delegate's
// line reads error(403,"not yours",""), without "Forbidden".
const vt::testing::Reply kRefused{403, vt::testing::soapFault(403, "Forbidden", "not yours", "")};

// Moves, renames and removals of containers and objects, and the key values of objects,
// through the public handles against the local service.
class PublicItemChangesTest : public PublicItemsTest {
protected:
    // Every request the service has logged that changes something (anything but listings).
    std::size_t changeRequests() {
        // Logins and requests without a SOAP action are left out too. The count covers the
        // service's whole log, setup included, so a test takes it once before the calls it is
        // about and compares afterwards.
        std::size_t count = 0;
        for (const auto& request : service().requests()) {
            if (!request.soapAction().empty() && request.soapAction() != "queryFolder" &&
                request.soapAction() != "login") {
                ++count;
            }
        }
        return count;
    }
};

// The root container cannot be moved, renamed or removed, nor can a container take the
// root's name: each form ends at once, on this thread, and nothing reaches the service.
TEST_F(PublicItemChangesTest, RootRefusalsEndEveryFormAtOnceAndSendNothing) {
    // `box` plays two parts: it is the destination the root is to be moved to, and the container
    // that tries to take the root's name.
    const std::uint64_t box = model().addContainer(homeId(), "box");
    vtr::Container other = containerInHome("box");
    vtr::Container root = home();
    // One refusal in its three calling forms, with the code and message that each form has to
    // deliver. The lambdas do nothing until the loop runs them.
    struct Case {
        const char* what;
        std::function<void(Recorder)> async;
        std::function<void()> throwing;
        // Points its argument at the error object it filled, so that the loop can print errors of
        // three different types through their common base.
        std::function<bool(vtr::util::ErrorInfo*&)> returning;  // true: a value came back
        unsigned code;
        const char* message;
    };
    // Declared outside the table because the lambdas capture them by reference and the loop still
    // reads them after the lambda has returned. Two cases share `renameError`; that works because
    // each case prints it before the next one runs.
    vtr::Container::MoveError moveError;
    vtr::Container::RenameError renameError;
    vtr::Container::RemoveError removeError;
    const std::vector<Case> cases = {
        {"move root", [&](Recorder d) { root.move(box, d); }, [&] { root.move(box); },
         [&](vtr::util::ErrorInfo*& e) { e = &moveError; return bool(root.move(box, moveError)); },
         vtr::errorCodes::kRootMoveRefused, "Move not allowed!"},
        {"remove root", [&](Recorder d) { root.remove(d); }, [&] { root.remove(); },
         [&](vtr::util::ErrorInfo*& e) { e = &removeError; return bool(root.remove(removeError)); },
         vtr::errorCodes::kRootRemoveRefused, "Remove not allowed!"},
        {"rename root", [&](Recorder d) { root.rename("x", d); }, [&] { root.rename("x"); },
         [&](vtr::util::ErrorInfo*& e) {
             e = &renameError;
             return bool(root.rename("x", renameError));
         },
         vtr::errorCodes::kRootRenameRefused, "Rename not allowed!"},
        {"rename to the root's name", [&](Recorder d) { other.rename("rootContainer", d); },
         [&] { other.rename("rootContainer"); },
         [&](vtr::util::ErrorInfo*& e) {
             e = &renameError;
             return bool(other.rename("rootContainer", renameError));
         },
         vtr::errorCodes::kRootRenameRefused, "Rename not allowed!"},
    };
    // Taken after the setup and before the first lambda runs, so a difference at the end can only
    // come from the refused calls.
    const std::size_t before = changeRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected =
            "error(" + std::to_string(c.code) + ",\"Error\",\"" + c.message + "\")";
        auto d = recorder();
        c.async(d);
        // There is no `waitFor()` here on purpose: a report that arrived after the call returned
        // would be missing from the list. Comparing the whole list also rules out a second report.
        EXPECT_EQ(d->lines(), std::vector<std::string>{expected}) << "reported before returning";
        EXPECT_EQ(d->threads().front(), std::this_thread::get_id());
        try {
            c.throwing();
            ADD_FAILURE() << "no exception";
        } catch (const vtr::util::Exception& e) {
            // The exception's text need only contain the message, whereas the printed form of the
            // error object below is compared in full.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        vtr::util::ErrorInfo* info = nullptr;
        EXPECT_FALSE(c.returning(info));
        std::ostringstream printed;
        info->printError(printed);
        EXPECT_EQ(printed.str(), "errorCode=" + std::to_string(c.code) +
                                     ", reason=\"Error\", message=\"" + c.message + "\"");
    }
    // Handles show a change as soon as it is asked for, so an unchanged model is not enough: the
    // handles' own names and parent must be untouched by the refused calls as well.
    EXPECT_EQ(root.name(), "rootContainer");
    EXPECT_EQ(root.parentId(), 0u);
    EXPECT_EQ(other.name(), "box");
    EXPECT_EQ(model().container(box)->name, "box");
    EXPECT_EQ(changeRequests(), before);
}

// The handle shows the move at once; the failure sentence names the container as it is when
// written and the destination bare, the object's between quotes.
TEST_F(PublicItemChangesTest, MovesShowAtOnceAndFailuresNameTheDestination) {
    const std::uint64_t docs = model().addContainer(homeId(), "docs");
    const std::uint64_t target = model().addContainer(homeId(), "target");
    store().put(homeId(), "a.txt", "a");
    vtr::Container container = containerInHome("docs");
    vtr::Object object = objectInHome("a.txt");
    // The waiting form returns once the rename is done, so the move below starts from the new
    // name. Its failure sentence must therefore say 'papers(id)' although the handle was looked up
    // as "docs".
    container.rename("papers");  // the sentence names the container as it is now
    service().failWith(RequestMatch::soap("moveFolder"), kRefused);
    service().failWith(RequestMatch::soap("moveDocument"), kRefused);
    // Held, so that the refusal cannot put the move back before the handle is read.
    auto heldContainerMove = service().hold(RequestMatch::soap("moveFolder"));
    auto heldObjectMove = service().hold(RequestMatch::soap("moveDocument"));

    auto d = recorder();
    container.move(target, d);
    EXPECT_EQ(container.parentId(), target);
    EXPECT_EQ(container.oldParentId(), homeId());
    // The release has to come after the handle is read and before the wait: while the request is
    // held there is no answer for the delegate to report.
    heldContainerMove->release();
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->last(), "error(403,\"not yours\",\"\")");
    EXPECT_EQ(d->report(), "Failed to move container 'papers(" + std::to_string(docs) +
                               ")', dstId=" + std::to_string(target));

    auto o = recorder();
    object.move(target, o);
    EXPECT_EQ(object.parentId(), target);
    EXPECT_EQ(object.oldParentId(), homeId());
    heldObjectMove->release();
    ASSERT_TRUE(o->waitFor());
    EXPECT_EQ(o->report(), "Failed to move object '" + object.name() + "(" +
                               std::to_string(object.id()) + ")', dstId=\"" +
                               std::to_string(target) + "\"");
}

TEST_F(PublicItemChangesTest, SuccessfulChangesReportTheChangedItem) {
    const std::uint64_t docs = model().addContainer(homeId(), "docs");
    const std::uint64_t target = model().addContainer(homeId(), "target");
    store().put(homeId(), "a.txt", "a");
    store().put(homeId(), "gone.txt", "g");
    vtr::Container container = containerInHome("docs");
    vtr::Object object = objectInHome("a.txt");
    vtr::Object gone = objectInHome("gone.txt");

    // The waiting forms return after the service has answered, which is why the model can be read
    // on the next line without a wait.
    EXPECT_EQ(container.rename("papers").name(), "papers");
    EXPECT_EQ(model().container(docs)->name, "papers");
    EXPECT_EQ(container.move(target).parentId(), target);
    EXPECT_EQ(object.rename("b.txt").name(), "b.txt");
    EXPECT_EQ(object.move(target).parentId(), target);
    EXPECT_EQ(model().document(object.id())->folderId, target);

    // Kept before the removal, so that the checks on the report and the model do not depend on
    // what the handle shows afterwards.
    const std::uint64_t goneId = gone.id();
    auto d = recorder();
    gone.remove(d);
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->last(), "success(" + std::to_string(goneId) + ",gone.txt)");
    EXPECT_FALSE(model().document(goneId));
    EXPECT_TRUE(gone) << "a handle of a removed item stays valid";

    // By now the container and the object both lie in `target`, side by side. Removing the
    // container therefore does not concern the object, which is still there for its own removal
    // below.
    const vtr::delegate::container::RemoveSuccess removed = container.remove();
    EXPECT_EQ(removed.id, docs);
    EXPECT_EQ(removed.name, "papers");
    const vtr::delegate::object::RemoveSuccess objectRemoved = object.remove();
    EXPECT_EQ(objectRemoved.name, "b.txt");
}

// The creation of a container failed after `createContainer` handed it back: every waiting
// form about it returns at once with an error, none waits for the session's end, and nothing
// about it reaches the service.
TEST_F(PublicItemChangesTest, WaitingFormsAboutAContainerWhoseCreationFailedReturn) {
    const std::uint64_t box = model().addContainer(homeId(), "box");
    vtr::Container other = containerInHome("box");
    service().failWith(RequestMatch::soap("newFolder", "lost"),
                       vt::testing::Reply{409, vt::testing::soapFault(409, "Conflict", "exists", "")});
    auto created = recorder();
    // Output written to stdout from here to `GetCapturedStdout` is kept out of the test log; the
    // captured text is dropped unread.
    testing::internal::CaptureStdout();
    vtr::Container lost = home().createContainer("lost", created);
    ASSERT_TRUE(created->waitFor());
    // Read only after the creation has failed: the `newFolder` request counts as a change and must
    // already be in the log, or it would look like one sent by the forms below.
    const std::size_t before = changeRequests();
    vtr::Container::RenameError renameError;
    vtr::Container::MoveError moveError;
    vtr::Container::RemoveError removeError;
    EXPECT_FALSE(lost.rename("found", renameError));
    EXPECT_FALSE(lost.move(box, moveError));
    // The other direction: a sound container is moved into the one that was never created. Its
    // refusal must leave `box` in the home container, which the last check confirms.
    EXPECT_FALSE(other.move(lost.id(), moveError));
    EXPECT_FALSE(lost.remove(removeError));
    EXPECT_THROW(lost.rename("found"), vtr::util::Exception);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(changeRequests(), before);
    EXPECT_EQ(model().container(box)->parentId, homeId());
}

// Sentences of renames and removals, with the item named as it is when the failure is
// written: after a rename, by its new name.
TEST_F(PublicItemChangesTest, RenameAndRemoveFailuresNameTheItemAsItIsWhenWritten) {
    const std::uint64_t docs = model().addContainer(homeId(), "docs");
    store().put(homeId(), "a.txt", "a");
    vtr::Container container = containerInHome("docs");
    vtr::Object object = objectInHome("a.txt");
    const std::string objectId = std::to_string(object.id());
    // Set after the handles are looked up. A refusal stays in force for later requests:
    // `renameDocument` is refused twice below, once for the error object and once for the
    // delegate.
    for (const char* action : {"modifyFolder", "deleteFolder", "renameDocument", "deleteDocument"}) {
        service().failWith(RequestMatch::soap(action), kRefused);
    }

    vtr::Object::RenameError renameError;
    EXPECT_FALSE(object.rename("b.txt", renameError));
    EXPECT_EQ(renameError.error.errorCode, 403u);
    auto d = recorder();
    object.rename("c.txt", d);
    ASSERT_TRUE(d->waitFor());
    // The name is read from the handle after the report has arrived instead of being written out,
    // because the sentence follows whatever name the item has at that moment. The name asked for,
    // "c.txt", appears separately at the end.
    EXPECT_EQ(d->report(), "Failed to rename object '" + object.name() + "(" + objectId +
                               ")', name=\"c.txt\"");
    auto r = recorder();
    object.remove(r);
    ASSERT_TRUE(r->waitFor());
    EXPECT_EQ(r->report(), "Failed to remove object '" + object.name() + "(" + objectId + ")'");

    auto c = recorder();
    container.rename("papers", c);
    ASSERT_TRUE(c->waitFor());
    EXPECT_EQ(c->report(), "Failed to rename container '" + container.name() + "(" +
                               std::to_string(docs) + ")', name=\"papers\"");
    auto cr = recorder();
    container.remove(cr);
    ASSERT_TRUE(cr->waitFor());
    EXPECT_EQ(cr->report(),
              "Failed to remove container '" + container.name() + "(" + std::to_string(docs) + ")'");
    // The error carries the service's code and texts, never the operation's kind.
    EXPECT_EQ(cr->last(), "error(403,\"not yours\",\"\")");
}

TEST_F(PublicItemChangesTest, KeyValuesReachTheServiceWithTheirIndexedFlags) {
    store().put(homeId(), "a.txt", "a");
    vtr::Object object = objectInHome("a.txt");
    // Each key maps to a text and its indexed flag. One flag is set and the other is not, so a
    // flag that was lost or fixed on the way would show in the comparisons.
    const vtr::KeyValues values = {{"author", {"ann", true}}, {"draft", {"yes", false}}};
    const vtr::Object saved = object.updateKeyValues(values);
    EXPECT_EQ(saved.keyValues(), values);
    EXPECT_EQ(model().documentsIn(homeId()).front().fields.metadata, values);

    vtr::KeyValues copy = object.keyValues();
    copy["other"] = {"x", false};
    EXPECT_EQ(object.keyValues(), values) << "keyValues() is a copy";

    // Without key values every key value goes.
    auto d = recorder();
    // The overload that takes nothing but a delegate. The key values must disappear both from the
    // object handed to the delegate and from the service's record.
    object.updateKeyValues(d);
    ASSERT_TRUE(d->waitFor());
    EXPECT_EQ(d->last(), "success(a.txt)");
    EXPECT_TRUE(d->lastObject().keyValues().empty());
    EXPECT_TRUE(model().documentsIn(homeId()).front().fields.metadata.empty());
}

// A key that is not an XML element name refuses the whole map: the call's one report (code
// 69), in each form, and nothing of the map reaches the object or the service.
TEST_F(PublicItemChangesTest, AnInvalidKeyRefusesTheWholeMapWithOneReport) {
    store().put(homeId(), "a.txt", "a");
    vtr::Object object = objectInHome("a.txt");
    const vtr::KeyValues before = {{"kept", {"0", false}}};
    // A valid save puts a known value in place, so that the check after the refusals can tell
    // "left alone" from "emptied". `saves` is read after it and so already includes it.
    ASSERT_TRUE(object.updateKeyValues(before));
    const std::size_t saves = service().requestCount(RequestMatch::soap("saveMetadata"));
    auto d = recorder();
    // The bad key travels with a good one to show that the good one is not taken over on its own.
    // The lines are compared without a wait, so the report must be there when the call returns.
    object.updateKeyValues({{"bad key", {"1", false}}, {"good", {"2", true}}}, d);
    EXPECT_EQ(d->lines(),
              std::vector<std::string>{"error(69,\"Invalid key. All keys must be valid xml "
                                       "element names.\",\"See examples of valid keys: \")"});
    EXPECT_EQ(d->report(), "Failed to UpdateKeyValues \"\"");
    vtr::Object::UpdateKeyValuesError error;
    EXPECT_FALSE(
        object.updateKeyValues({{"also bad", {"1", false}}, {"fine", {"3", false}}}, error));
    EXPECT_EQ(error.error.errorCode, vtr::errorCodes::kInvalidKey);
    EXPECT_EQ(object.keyValues(), before);
    // A later valid save is the first to reach the service since.
    EXPECT_TRUE(object.updateKeyValues({{"later", {"3", false}}}));
    // Exactly one more: had either refused map been sent, the difference would be two or three.
    // With one save counted before, the total here must be 2.
    EXPECT_EQ(service().requestCount(RequestMatch::soap("saveMetadata")), saves + 1);
    const auto metadata = model().documentsIn(homeId()).front().fields.metadata;
    EXPECT_EQ(metadata.count("good"), 0u);
    EXPECT_EQ(metadata.count("fine"), 0u);
    EXPECT_EQ(metadata.count("later"), 1u);
    // Checked last, after a complete exchange with the service, so that a late second report from
    // the first refused call would have had time to arrive.
    EXPECT_EQ(d->count(), 1u);
}

TEST_F(PublicItemChangesTest, AccessorsReadTheInternalObject) {
    // Added to the model directly, since the accessors below need a known type, length and key
    // value to read back.
    model().addDocument(homeId(), {"a.pdf", "application/pdf", 1234, {{"k", {"v", true}}}});
    vtr::Object object = objectInHome("a.pdf");
    EXPECT_EQ(object.getMimeType(), "application/pdf");
    EXPECT_EQ(object.length(), 1234u);
    EXPECT_EQ(object.getObjectType(), 0);
    EXPECT_EQ(object.keyValues(), (vtr::KeyValues{{"k", {"v", true}}}));
    // The path runs home container, object, then 1. With home 5 and object 9 the URL would have to
    // end in "/v1/documents/5/9/1".
    const std::string tail = "/v1/documents/" + std::to_string(homeId()) + "/" +
                             std::to_string(object.id()) + "/1";
    const std::string url = object.url();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix without scanning the rest of the URL.
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    // Must stop the test when it fails: with a URL shorter than the tail, the unsigned subtraction
    // below would wrap to a huge position and `substr` would throw.
    ASSERT_GE(url.size(), tail.size());
    EXPECT_EQ(url.substr(url.size() - tail.size()), tail);
    EXPECT_EQ(url.find(service().address()), std::string::npos) << "the default host, not ours";
}

}  // namespace
