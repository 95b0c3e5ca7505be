/*
 * Checks how requests still waiting when a session ends get answered. A case sets one delegate on
 * a change, adds the change to a manager under an id, calls answerAll and compares the logged line
 * with an expected text. That line holds the callback's name and arguments, so a wrong callback or
 * code shows as a text difference. Transfer cases also pass a table of stages, keyed by the same
 * change id, which decides between a plain failure, an uncertain one and a success. The last test
 * mixes in a delegate that throws.
 */
#include "internal/cache/EndedRequests.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "internal/model/APIEventProtocol.h"
#include "internal/items/ContainerInternal.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/GroupEventProtocol.h"
#include "internal/model/ItemDataEventProtocol.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/model/ShareEventProtocol.h"
#include "internal/model/SubscribeEventProtocol.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "support/CallLog.h"

namespace {

// Every delegate kind a change can hold, each error written to one log.
class AllDelegates : public VTN::ItemEventProtocol,
                     public VTN::ShareEventProtocol,
                     public VTN::GroupEventProtocol,
                     public VTN::APIEventProtocol,
                     public VTN::PublishEventProtocol,
                     public VTN::SubscribeEventProtocol,
                     public VTN::TransferUploadEventProtocol,
                     public VTN::TransferDownloadEventProtocol,
                     public VTN::ItemDataEventProtocol {
public:
    // One log shared by all the callbacks: an answer through an unexpected one appears here as a
    // different or additional entry, which the comparison with the expected text and the size
    // check can catch.
    CallLog log;

    void onItemDataLoaded(std::string address) override { log.add("onItemDataLoaded", address); }

    // The filter is not logged, so the expected line starts with the code: onLoadError(400,"Client
    // Error",...).
    void onLoadError(VTN::Filter, std::uint32_t code, std::string reason,
                     std::string message) override {
        log.add("onLoadError", code, reason, message);
    }
    void onItemError(std::shared_ptr<VTN::Item> item, std::int32_t type, std::uint32_t code,
                     std::string reason, std::string message) override {
        // A null item is logged as "empty" instead of being dereferenced, so an answer that lost
        // its item fails as a readable text difference, not as a crash.
        log.add("onItemError", item ? item->name() : std::string("empty"), type, code, reason,
                message);
    }
    void onShareError(std::int32_t type, std::uint32_t code, std::string reason,
                      std::string message) override {
        log.add("onShareError", type, code, reason, message);
    }
    void onGroupError(std::uint32_t code, std::string reason, std::string message) override {
        log.add("onGroupError", code, reason, message);
    }
    void onAPIError(std::uint32_t code, std::string reason, std::string message) override {
        log.add("onAPIError", code, reason, message);
    }
    void onPublishError(std::int32_t type, std::uint32_t code, std::string reason,
                        std::string message) override {
        log.add("onPublishError", type, code, reason, message);
    }
    void onSubscribeError(std::int32_t type, std::uint32_t code, std::string reason,
                          std::string message) override {
        log.add("onSubscribeError", type, code, reason, message);
    }
    void onObjectUploaded(std::shared_ptr<VTN::Object>) override { log.add("onObjectUploaded"); }
    void onObjectUploadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                              std::uint32_t code, std::string reason,
                              std::string message) override {
        log.add("onObjectUploadFailed", name, id, parentId, code, reason, message);
    }
    // Progress reports stay out of the log on purpose: the tests count entries, and only a final
    // answer may count.
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t, std::uint64_t) override {}
    void onObjectDownloaded(std::shared_ptr<VTN::Object> object, std::string path) override {
        log.add("onObjectDownloaded", object ? object->name() : std::string("empty"), path);
    }
    void onObjectDownloadFailed(std::string name, std::uint64_t id, std::uint64_t parentId,
                                std::uint32_t code, std::string reason,
                                std::string message) override {
        log.add("onObjectDownloadFailed", name, id, parentId, code, reason, message);
    }
};

// The ids chosen here come back in the expected texts: a failed upload of this item reads
// "docs",12,3, that is name, id and parent id.
std::shared_ptr<VTN::Item> folder() {
    auto item = std::make_shared<VTN::ContainerInternal>(nullptr);
    item->id(12);
    item->parentId(3);
    item->name("docs");
    item->type(VTN::ItemType::Container);
    return item;
}

// Built from a record, so the folderId of 3 must come back as the parent id in "plan.txt",14,3.
// Being an object and not a container, it can also be handed to onObjectDownloaded, which takes a
// VTN::Object.
std::shared_ptr<VTN::Item> document() {
    NIMB::Document record("plan.txt");
    record.id = 14;
    record.folderId = 3;
    return std::make_shared<VTN::ObjectInternal>(record, nullptr);
}

struct Case {
    const char* name;
    // Receives the concrete AllDelegates pointer; assigning it to a field of the change converts
    // it to that field's protocol. The field a case assigns is therefore what selects the callback
    // expected to answer.
    std::function<void(VTN::Change&, const std::shared_ptr<AllDelegates>&)> fill;
    const char* expected;
};

const Case kCases[] = {
    {"ItemChange",
     [](VTN::Change& c, const auto& d) {
         c.item = folder();
         // The operation matters as well as the delegate: this case and Query both set
         // itemDelegate, yet kRename expects onItemError with type 8 and kQuery expects
         // onLoadError. Share, Publish and Subscribe set no operation and expect type 0.
         c.persistenceOperation(VTN::Change::kRename);
         c.itemDelegate = d;
     },
     R"(onItemError("docs",8,400,"Client Error","Session has ended"))"},
    {"Query",
     [](VTN::Change& c, const auto& d) {
         c.persistenceOperation(VTN::Change::kQuery);
         c.itemDelegate = d;
     },
     R"(onLoadError(400,"Client Error","Session has ended"))"},
    {"Upload",
     [](VTN::Change& c, const auto& d) {
         c.item = folder();
         c.uploadDelegate = d;
     },
     R"(onObjectUploadFailed("docs",12,3,400,"Client Error","Session has ended"))"},
    {"Download",
     [](VTN::Change& c, const auto& d) {
         c.item = folder();
         c.downloadDelegate = d;
     },
     R"(onObjectDownloadFailed("docs",12,3,400,"Client Error","Session has ended"))"},
    {"Share", [](VTN::Change& c, const auto& d) { c.shareDelegate = d; },
     R"(onShareError(0,400,"Client Error","Session has ended"))"},
    {"Group", [](VTN::Change& c, const auto& d) { c.groupDelegate = d; },
     R"(onGroupError(400,"Client Error","Session has ended"))"},
    {"Raw", [](VTN::Change& c, const auto& d) { c.apiDelegate = d; },
     R"(onAPIError(400,"Client Error","Session has ended"))"},
    {"Publish", [](VTN::Change& c, const auto& d) { c.publishDelegate = d; },
     R"(onPublishError(0,400,"Client Error","Session has ended"))"},
    {"Subscribe", [](VTN::Change& c, const auto& d) { c.subscribeDelegate = d; },
     R"(onSubscribeError(0,400,"Client Error","Session has ended"))"},
    // A session delegate has no error operation: it learns that no session was granted.
    {"DocumentSession", [](VTN::Change& c, const auto& d) { c.itemDataDelegate = d; },
     R"(onItemDataLoaded(""))"},
};

class EndedSessionTest : public ::testing::TestWithParam<Case> {};

TEST_P(EndedSessionTest, EachWaitingRequestIsAnsweredOnceThroughItsDelegate) {
    auto delegate = std::make_shared<AllDelegates>();
    VTN::Change change;
    GetParam().fill(change, delegate);
    VTN::ChangeManager changes;
    // The change is filled before it is added, so the result does not depend on whether the
    // manager keeps a copy.
    changes.addChange(41, change);
    EXPECT_EQ(VTN::EndedRequests::answerAll(changes), 1u);
    EXPECT_EQ(delegate->log.only(), GetParam().expected);
    // Answering also takes the change out of the manager. That is why the second call below
    // returns 0 and the log stays at one entry.
    EXPECT_FALSE(changes.containsChange(41));
    // A second end finds nothing left to answer.
    EXPECT_EQ(VTN::EndedRequests::answerAll(changes), 0u);
    EXPECT_EQ(delegate->log.size(), 1u);
}

// The case name becomes the last part of the test's name, so gtest needs it unique within the
// table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Delegates, EndedSessionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A transfer the end stopped is answered by how far it had come.
struct StoppedCase {
    const char* name;
    bool upload;
    NIMB::TransferStop::Stage stage;
    const char* expected;
};

// The stage picks the answer: Sending gives a 400 failure in both directions, LastByteOut gives an
// upload failure with code 430 whose message says the document may be stored, and Delivered gives
// a download success with the file's path.
const StoppedCase kStoppedCases[] = {
    {"UploadBeforeItsLastByte", true, NIMB::TransferStop::Stage::Sending,
     R"(onObjectUploadFailed("plan.txt",14,3,400,"Client Error","Session has ended"))"},
    // The service may have the whole document: never "nothing was sent", never success.
    {"UploadAfterItsLastByte", true, NIMB::TransferStop::Stage::LastByteOut,
     R"(onObjectUploadFailed("plan.txt",14,3,430,"Unknown Error","Upload failed due to unknown )"
     R"(error. name:Session has ended;message:The session ended after the last byte was sent: the )"
     R"(service may have stored the document"))"},
    {"DownloadUnderWay", false, NIMB::TransferStop::Stage::Sending,
     R"(onObjectDownloadFailed("plan.txt",14,3,400,"Client Error","Session has ended"))"},
    // Its file was in place before the end: the download completed.
    {"DownloadInPlace", false, NIMB::TransferStop::Stage::Delivered,
     R"(onObjectDownloaded("plan.txt","/home/ann/plan.txt"))"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of StoppedCase.
// Without it a failure would print the struct's raw bytes instead of the case's name.
void PrintTo(const StoppedCase& c, std::ostream* out) { *out << c.name; }

class EndedTransferTest : public ::testing::TestWithParam<StoppedCase> {};

TEST_P(EndedTransferTest, IsAnsweredOnceByHowFarItCame) {
    auto delegate = std::make_shared<AllDelegates>();
    VTN::Change change;
    change.item = document();
    // Just one of the two transfer delegates is set, and that is what tells answerAll the
    // direction; the stage alone does not, since Sending occurs for both.
    if (GetParam().upload) {
        change.uploadDelegate = delegate;
    } else {
        change.downloadDelegate = delegate;
    }
    VTN::ChangeManager changes;
    changes.addChange(41, change);
    NIMB::TransferStop::Outcomes stopped;
    // The key must equal the id given to addChange, or the outcome would belong to no waiting
    // change. The path is passed in all cases, but only DownloadInPlace expects it in its answer.
    stopped[41] = {GetParam().stage, "/home/ann/plan.txt"};
    EXPECT_EQ(VTN::EndedRequests::answerAll(changes, stopped), 1u);
    EXPECT_EQ(delegate->log.only(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Stages, EndedTransferTest, ::testing::ValuesIn(kStoppedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One throwing delegate must not cost the others their answer.
TEST(EndedSessionAllTest, AThrowingDelegateDoesNotStopTheOthers) {
    // Throws an int, which is not derived from std::exception, so a handler for std::exception
    // alone would let it escape from answerAll and end the test.
    struct Thrower : VTN::APIEventProtocol {
        void onAPIError(std::uint32_t, std::string, std::string) override { throw 1; }
    };
    auto recorder = std::make_shared<AllDelegates>();
    VTN::ChangeManager changes;
    VTN::Change first;
    first.apiDelegate = std::make_shared<Thrower>();
    VTN::Change second;
    second.groupDelegate = recorder;
    changes.addChange(1, first);
    changes.addChange(2, second);
    // The change whose delegate threw counts as answered too, hence 2 and not 1.
    EXPECT_EQ(VTN::EndedRequests::answerAll(changes), 2u);
    EXPECT_EQ(recorder->log.size(), 1u);
}

}  // namespace
