/*
 * Drives an ObjectInternal, the document counterpart of a container, against a recording hub and
 * compares the logged call with the fields left on the document. Requests pass through the
 * document to the hub, except those it refuses itself, which end in a delegate call or an
 * exception. Key-values have three ways in with different answers to an invalid key: the caller's
 * setters throw, a save reports to its delegate, and data from the server drops the key. Later
 * cases cover stored stream listings, the document's address, the constructors, and casts from
 * public to internal types.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ServiceContract.h"
#include "internal/model/Object.h"
#include "internal/items/ObjectInternal.h"
#include "internal/model/Container.h"
#include "internal/items/StreamInternal.h"
#include "internal/items/VTNCast.h"
#include "records/Document.h"
#include "records/DocumentStream.h"
#include "support/RecordingInternalDelegates.h"
#include "support/RecordingObjectUpdater.h"

namespace {

using KeyValues = VTN::Object::KeyValues;

// The same text is expected from the exceptions and from the delegate's error, so it is kept in
// one place.
constexpr const char* kInvalidKey = "Invalid key. All keys must be valid xml element names.";

// A document 7 in container 3 that came from container 1, 100 bytes long, last downloaded
// to /old.
struct ObjectScene {
    ObjectScene() {
        object->id(7);
        object->parentId(3);
        object->oldParentId(1);
        object->name("report");
        object->path("/old");
        object->length(100);
        // The two flags differ, so a test that compares whole maps also notices a lost or swapped
        // flag.
        object->setKeyValues({{"a", {"1", true}}, {"b", {"2", false}}});
    }

    // The document is built with this address, so the hub has to be declared first and outlive it.
    RecordingObjectUpdater hub;
    std::shared_ptr<VTN::ObjectInternal> object = std::make_shared<VTN::ObjectInternal>(&hub);
    std::shared_ptr<RecordingInternalItemEvents> delegate =
        std::make_shared<RecordingInternalItemEvents>();
    std::shared_ptr<RecordingDownloadEvents> download =
        std::make_shared<RecordingDownloadEvents>();
    std::shared_ptr<RecordingUploadEvents> upload = std::make_shared<RecordingUploadEvents>();
};

// The scene is a base class so that tests can name its members directly, while the table tests can
// still create further scenes of their own. GoogleTest builds a new fixture for each test.
class ObjectInternalTest : public ::testing::Test, protected ObjectScene {};

// Moving "7/3/1" to 9 gives "7/9/3": the parent it leaves becomes the old parent. Downloads into
// memory are allowed up to and including the limit, so 100 bytes pass with limit 100, which
// travels as the last argument, and 99 sends nothing. A download into memory logs its folder as
// none, which differs from the empty folder "". For the stream, its number 2 and size 50 take the
// last two places.
TEST_F(ObjectInternalTest, EachOperationChangesItsFieldAndReachesTheHubOnce) {
    struct Case {
        const char* label;
        std::function<void(ObjectScene&)> act;
        std::string call;        // the one call the hub receives, or "0 calls"
        std::string afterwards;  // the document as "id/parentId/oldParentId/name/path"
    };
    // Moves, renames and key-value saves hand over a copy taken before the change (the copy
    // has no old parent id and no path), so the hub can restore the document if the server
    // refuses.
    const Case cases[] = {
        {"move", [](auto& t) { t.object->move(9, t.delegate); },
         R"(changeObject("7/9/3/report//old","7/3/0/report/",4,cb))", "7/9/3/report//old"},
        {"rename", [](auto& t) { t.object->rename("summary", t.delegate); },
         R"(changeObject("7/3/1/summary//old","7/3/0/report/",6,cb))", "7/3/1/summary//old"},
        {"remove changes nothing", [](auto& t) { t.object->remove(t.delegate); },
         R"(changeObject("7/3/1/report//old","same",5,cb))", "7/3/1/report//old"},
        {"list streams", [](auto& t) { t.object->getStreams(t.delegate); },
         R"(changeObject("7/3/1/report//old","same",51,cb))", "7/3/1/report//old"},
        {"save key values", [](auto& t) { t.object->updateKeyValues(t.delegate, {}); },
         R"(changeObject("7/3/1/report//old","7/3/0/report/",13,cb))", "7/3/1/report//old"},
        // A transfer's folder goes with its call and is never left on the document, which
        // every handle shares; an empty folder is a folder too, not memory.
        {"download to a file", [](auto& t) { t.object->download("/tmp/x", t.download); },
         R"(downloadObject("7/3/1/report//old","/tmp/x",cb,0,0))", "7/3/1/report//old"},
        {"download to the working folder", [](auto& t) { t.object->download("", t.download); },
         R"(downloadObject("7/3/1/report//old","",cb,0,0))", "7/3/1/report//old"},
        {"download into memory, limit equal to the length",
         [](auto& t) { t.object->download(std::uint64_t{100}, t.download); },
         R"(downloadObject("7/3/1/report//old",none,cb,0,100))", "7/3/1/report//old"},
        {"download into memory, limit one below the length",
         [](auto& t) { t.object->download(std::uint64_t{99}, t.download); }, "0 calls",
         "7/3/1/report//old"},
        {"download a stream",
         [](auto& t) { t.object->downloadStream("/tmp/s", VTN::Stream(2, 50), t.download); },
         R"(downloadObject("7/3/1/report//old","/tmp/s",cb,2,50))", "7/3/1/report//old"},
        {"upload stream 1", [](auto& t) { t.object->uploadStream("/tmp/u", 1, t.upload); },
         R"(uploadItem("7/3/1/report//old","/tmp/u",1,cb))", "7/3/1/report//old"},
        {"unsubscribe", [](auto& t) { t.object->unsubscribe(nullptr); }, "unsubscribe(7,null)",
         "7/3/1/report//old"},
    };
    for (const auto& c : cases) {
        // The fixture's own scene is not used here, since changes and logged calls from one row
        // would spill into the next.
        ObjectScene fresh;
        c.act(fresh);
        EXPECT_EQ(fresh.hub.log.only(), c.call) << c.label;
        EXPECT_EQ(RecordingObjectUpdater::describe(*fresh.object), c.afterwards) << c.label;
        // The row refused for its size passes this too, because that refusal goes to the download
        // delegate and not to this one.
        EXPECT_EQ(fresh.delegate->log.size(), 0u) << c.label;
    }
}

// An answer to a listing may write the document's parent and name back while a move or a
// rename is handed to the hub: the hub is handed a copy carrying the caller's change, never
// the live document.
TEST(ObjectInternalHandOver, MovesAndRenamesHandTheHubACopyOfTheChange) {
    // Plays the listing that arrives in the middle of a hand-over: it resets the live document's
    // parent and name before the call is recorded. If the hub had been given the live document,
    // the log would show parent 3 or the name "report" in place of the caller's change.
    struct ListingMeanwhile : RecordingObjectUpdater {
        std::shared_ptr<VTN::ObjectInternal> live;
        bool handedLive = false;
        void changeObject(VTN::Object& object, VTN::Object& reference, std::uint32_t code,
                          std::shared_ptr<VTN::ItemEventProtocol> delegate,
                          std::weak_ptr<VTN::Object> handle) override {
            // Compares addresses, not contents, since a copy and the live document can hold equal
            // fields.
            handedLive = &object == live.get();
            live->parentId(3);
            live->name("report");
            // Recorded last, so that the logged text is read after the live document was changed.
            RecordingObjectUpdater::changeObject(object, reference, code, std::move(delegate),
                                                 std::move(handle));
        }
    };
    // The delegate is null here and is logged as such; only the two items matter in this test.
    const struct {
        const char* label;
        std::function<void(VTN::ObjectInternal&)> act;
        std::string call;
    } cases[] = {
        {"move", [](auto& o) { o.move(9, nullptr); },
         R"(changeObject("7/9/3/report//old","7/3/0/report/",4,null))"},
        {"rename", [](auto& o) { o.rename("summary", nullptr); },
         R"(changeObject("7/3/1/summary//old","7/3/0/report/",6,null))"},
    };
    for (const auto& c : cases) {
        ListingMeanwhile hub;
        // The hub needs the document to interfere with it and the document needs the hub's
        // address, so the pointer is filled in after the hub exists.
        hub.live = std::make_shared<VTN::ObjectInternal>(&hub);
        hub.live->id(7);
        hub.live->parentId(3);
        hub.live->oldParentId(1);
        hub.live->name("report");
        hub.live->path("/old");
        c.act(*hub.live);
        EXPECT_FALSE(hub.handedLive) << c.label;
        EXPECT_EQ(hub.log.only(), c.call) << c.label;
    }
}

// The document is 100 bytes long and the limit is 99. The log is read straight after the call with
// no waiting, so the failure has to be delivered before download() returns. It carries the
// document's name, id and parent with code 413, and the hub is never asked.
TEST_F(ObjectInternalTest, ADownloadAboveTheLimitIsRefusedOnTheCallingThread) {
    object->download(std::uint64_t{99}, download);
    EXPECT_EQ(download->log.only(),
              R"(onObjectDownloadFailed("report",7,3,413,"Payload too large",)"
              R"("Payload exeeds' size limit"))");
    EXPECT_EQ(hub.log.size(), 0u);
}

// The table above sends stream 1 through, so 1 is accepted and 0 is not. Zero throws to the caller
// instead of calling the upload delegate, and nothing reaches the hub.
TEST_F(ObjectInternalTest, StreamZeroCannotBeUploaded) {
    try {
        object->uploadStream("/tmp/u", 0, upload);
        // Reached only when nothing was thrown. FAIL() records the failure and returns from the
        // test, so the hub check below is skipped.
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid stream id");
    }
    EXPECT_EQ(hub.log.size(), 0u);
}

// A merge overwrites the keys it names and keeps the rest: {a, b} with a new b and c gives {a, b,
// c}. An empty map is the exception and removes all keys instead of changing none. Validity is
// settled for the whole map before anything is stored, so the valid "c" beside "bad key" is not
// kept either.
TEST_F(ObjectInternalTest, KeyValuesMergeAndAnInvalidKeyRefusesTheWholeMapOnce) {
    struct Case {
        const char* label;
        KeyValues given;
        KeyValues afterwards;
        std::size_t errors;
        std::string save;
    };
    // The item in this error is a blank one, id 0, parent 0 and no name, and not document 7. Two
    // invalid keys still give a single report, and the text after the colon names neither.
    const std::string error = std::string(R"(onItemError("0/0/",1,69,")") + kInvalidKey +
                              R"(","See examples of valid keys: "))";
    const Case cases[] = {
        {"an empty map removes everything", {}, {}, 0,
         R"(changeObject("7/3/1/report//old","7/3/0/report/",13,cb))"},
        {"new and changed keys merge, others stay",
         {{"b", {"3", true}}, {"c", {"4", false}}},
         {{"a", {"1", true}}, {"b", {"3", true}}, {"c", {"4", false}}}, 0,
         R"(changeObject("7/3/1/report//old","7/3/0/report/",13,cb))"},
        // The refusal is the request's one report: nothing changes and nothing is saved.
        {"one invalid key beside a valid one",
         {{"bad key", {"x", true}}, {"c", {"4", false}}},
         {{"a", {"1", true}}, {"b", {"2", false}}}, 1, ""},
        {"only invalid keys", {{"bad key", {"x", true}}, {"a/b", {"y", false}}},
         {{"a", {"1", true}}, {"b", {"2", false}}}, 1, ""},
    };
    for (const auto& c : cases) {
        ObjectScene fresh;
        fresh.object->updateKeyValues(fresh.delegate, c.given);
        EXPECT_EQ(fresh.object->keyValues(), c.afterwards) << c.label;
        // An empty save text stands for a row in which nothing may reach the hub.
        if (c.save.empty()) {
            EXPECT_EQ(fresh.hub.log.size(), 0u) << c.label;
        } else {
            EXPECT_EQ(fresh.hub.log.only(), c.save) << c.label;
        }
        EXPECT_EQ(fresh.delegate->log.size(), c.errors) << c.label;
        // Only the refused rows have an error to compare; for the others the count of 0 above is
        // the whole check.
        if (c.errors == 1) {
            EXPECT_EQ(fresh.delegate->log.only(), error) << c.label;
        }
    }
}

// The setters have no delegate to report to, so they throw. The first attempt also brings a valid
// "c", which must not remain after the exception, and the tab in the last one shows that other
// white space is refused like a blank.
TEST_F(ObjectInternalTest, ACallersInvalidKeyThrowsAndLeavesTheKeyValuesAlone) {
    // A copy taken once before the loop, so each attempt is measured against the untouched state
    // and not against what the previous one left.
    const KeyValues before = object->keyValues();
    const std::function<void()> attempts[] = {
        [this] { object->setKeyValues({{"c", {"3", true}}, {"<c>", {"4", true}}}); },
        [this] { object->addKeyValue("bad key", NIMB::KeyValue{"x", true}); },
        [this] { object->addKeyValue("a\tb", "x", false); },
    };
    for (const auto& attempt : attempts) {
        try {
            attempt();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), kInvalidKey);
        }
        EXPECT_EQ(object->keyValues(), before);
    }
    // A valid key that already exists is overwritten, value and flag together: "1"/true becomes
    // "9"/false.
    object->addKeyValue("a", "9", false);
    EXPECT_EQ(object->keyValues().at("a"), (NIMB::KeyValue{"9", false}));
}

// Data from the server must not fail the caller over one bad key, so the key is dropped without an
// exception and the rest is kept. This holds for the constructor that takes a record as well as
// for a later update.
TEST_F(ObjectInternalTest, KeysFromTheServerNeverThrowAndInvalidOnesAreDropped) {
    NIMB::Document record("from-server");
    record.addKeyValue("good", "1", true);
    record.addKeyValue("bad key", "2", true);
    const VTN::ObjectInternal built(record, &hub);
    EXPECT_EQ(built.keyValues(), (KeyValues{{"good", {"1", true}}}));

    // Replaces the whole map: "a" and "b" from the scene are gone afterwards, unlike the merge
    // done by updateKeyValues.
    object->setRecordKeyValues({{"c", {"3", false}}, {"<c>", {"4", true}}});
    EXPECT_EQ(object->keyValues(), (KeyValues{{"c", {"3", false}}}));
}

// An empty result alone would not tell a document without streams from one whose streams were
// never listed. The printed hint marks the second case, and it must stay away once a listing is
// stored.
TEST_F(ObjectInternalTest, StreamsAreOnlyAnsweredOnceAListingWasStored) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(object->streams().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No streams have been loaded, call getStreams first.\n");

    // The list and the loaded flag are set by separate calls, so code that stores a listing has to
    // see to both.
    object->setStreams({VTN::Stream(1, 10), VTN::Stream(2, 20)});
    object->setStreamsLoaded(true);
    // A second capture is needed to show that this call prints nothing.
    testing::internal::CaptureStdout();
    const auto streams = object->streams();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].streamId, 2u);
    EXPECT_EQ(streams[1].size, 20u);
}

// The parent comes before the id: document 7 in container 3 ends in "3/7/1". A bare object yields
// an address too, with zeros in both places, so having an address does not mean the document was
// ever stored.
TEST_F(ObjectInternalTest, TheAddressIsOnTheDefaultHostWithParentAndId) {
    EXPECT_EQ(object->url(),
              std::string("https://") + ServiceContract::kDefaultHost + "/v1/documents/3/7/1");
    const VTN::Object bare;
    EXPECT_EQ(bare.url(),
              std::string("https://") + ServiceContract::kDefaultHost + "/v1/documents/0/0/1");
}

// What each constructor takes over, in one row per constructor.
TEST_F(ObjectInternalTest, ConstructorsTakeExactlyTheirFields) {
    // The values differ from field to field so that a mix-up shows, and the record's folderId is
    // what the document reports as its parent.
    NIMB::Document record("record");
    record.id = 21;
    record.folderId = 22;
    record.ownerId = 23;
    record.objectType = 2;
    record.length = 24;
    record.created = 25;
    record.updated = 26;
    record.deleted = 27;
    record.mimeType = "text/plain";
    // Neither value may arrive: every row below expects an empty description and an empty path.
    record.description = "ignored";
    record.localPath = "ignored";
    record.addShareId(30, 31, true);
    // A second id under the same share, so the rows still count one share while the list inside it
    // has two entries.
    record.addShareId(30, 32, false);
    record.addKeyValue("k", "v", true);

    // The source for the copy row. The fields set after it is built are ones a copy must leave
    // behind, and setting them first makes their absence meaningful.
    VTN::ObjectInternal original(record, &hub);
    original.oldParentId(5);
    original.path("/kept/out");
    original.aclTag("tag");
    original.description("text");
    original.idLoaded(true);
    original.setACLMap(23, 15);
    original.setStreams({VTN::Stream(1, 1)});
    original.setStreamsLoaded(true);

    struct Expected {
        const char* label;
        std::shared_ptr<VTN::ObjectInternal> built;
        int type;
        std::string item;  // id/parentId/oldParentId/name/path
        std::uint64_t owner;
        bool dataLoaded;
        std::int32_t objectType;
        std::uint64_t length;
        std::string mime;
        std::size_t keys;
        std::size_t shares;
        std::uint64_t times;  // created + updated + deleted
    };
    // A copied document matches one built from the record: it loses the old parent 5 and the path
    // "/kept/out" but keeps shares, key-values and the dataLoaded flag. The times add up to 25 +
    // 26 + 27 = 78. The document built from an updater alone still has object type 1.
    const Expected rows[] = {
        {"from an updater", std::make_shared<VTN::ObjectInternal>(&hub), 2, "0/0/0//", 0, false,
         1, 0, "", 0, 0, 0},
        {"from a record", std::make_shared<VTN::ObjectInternal>(record, &hub), 4, "21/22/0/record/",
         23, true, 2, 24, "text/plain", 1, 1, 78},
        {"from another document", std::make_shared<VTN::ObjectInternal>(original, nullptr), 4,
         "21/22/0/record/", 23, true, 2, 24, "text/plain", 1, 1, 78},
    };
    for (const auto& row : rows) {
        const VTN::ObjectInternal& built = *row.built;
        EXPECT_EQ(static_cast<int>(built.type()), row.type) << row.label;
        EXPECT_EQ(RecordingObjectUpdater::describe(built), row.item) << row.label;
        EXPECT_EQ(built.ownerId(), row.owner) << row.label;
        EXPECT_EQ(built.dataLoaded(), row.dataLoaded) << row.label;
        // Even the copy of a document with idLoaded set starts with it unset.
        EXPECT_FALSE(built.idLoaded()) << row.label;
        EXPECT_EQ(built.getObjectType(), row.objectType) << row.label;
        EXPECT_EQ(built.length(), row.length) << row.label;
        EXPECT_EQ(built.getMimeType(), row.mime) << row.label;
        EXPECT_EQ(built.keyValues().size(), row.keys) << row.label;
        EXPECT_EQ(built.getShareIds().size(), row.shares) << row.label;
        EXPECT_EQ(built.created() + built.updated() + built.deleted(), row.times) << row.label;
        // From here on the expectations are the same for all rows, so they are written out instead
        // of taking a column.
        EXPECT_EQ(built.aclTag(), "") << row.label;
        EXPECT_EQ(built.description(), "") << row.label;
        EXPECT_TRUE(built.ACLMap().empty()) << row.label;
        EXPECT_FALSE(built.getStreamsLoaded()) << row.label;
        EXPECT_FALSE(built.hasPublished()) << row.label;
        EXPECT_FALSE(built.hasSubscribe()) << row.label;
        EXPECT_FALSE(built.subscriptionState().has_value()) << row.label;
    }
    // The share lists keep their order and flags.
    const auto shares = rows[2].built->getShareIds().at(30);
    // Order matters because the last id in a share's list is the one that answers for it.
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].id, 31u);
    EXPECT_TRUE(shares[0].isUser);
    EXPECT_EQ(shares[1].id, 32u);
    EXPECT_FALSE(shares[1].isUser);
    // The copy got the null updater it was given: its operations reach no hub.
    rows[2].built->remove(delegate);
    // The source document's hub is checked because a copy that had kept its updater would have
    // logged the removal here.
    EXPECT_EQ(hub.log.size(), 0u);
}

// The record's length becomes the stream's size. The stream number 3 and the id 7 are separate
// values and must not be confused.
TEST(StreamInternal, AStreamRecordGivesItsNumberAndLength) {
    NIMB::DocumentStream record("thumbnail");
    record.streamId = 3;
    record.length = 4096;
    record.id = 7;
    const VTN::StreamInternal stream(record);
    EXPECT_EQ(stream.streamId, 3u);
    EXPECT_EQ(stream.size, 4096u);
    EXPECT_EQ(stream.id, 7u);
    EXPECT_EQ(stream.name, "thumbnail");
}

// The casts succeed only when the pointer really holds the internal type. A null pointer and a
// plain base object both give null, so callers have to test the result before they use it.
TEST(VTNCast, EmptyAndForeignPointersGiveEmptyResults) {
    RecordingObjectUpdater hub;
    const std::shared_ptr<VTN::Object> object = std::make_shared<VTN::ObjectInternal>(&hub);
    const auto internal = VTN::VTNCast::castObjectInternal(object);
    // Both pointers are brought to the same base type, so that the comparison is about the object
    // and not the type.
    EXPECT_EQ(static_cast<VTN::Object*>(internal.get()), object.get());
    // The result shares ownership with the pointer it came from, so the document lives as long as
    // either is held.
    EXPECT_EQ(internal.use_count(), 2);
    EXPECT_NE(VTN::VTNCast::castItemInternal(object), nullptr);
    // The same document is found when it arrives as a plain Item pointer.
    EXPECT_NE(VTN::VTNCast::castItemInternal(std::shared_ptr<VTN::Item>(object)), nullptr);

    EXPECT_EQ(VTN::VTNCast::castObjectInternal(nullptr), nullptr);
    // A plain Object is the foreign case: a valid pointer, but without the internal state the cast
    // asks for.
    EXPECT_EQ(VTN::VTNCast::castObjectInternal(std::make_shared<VTN::Object>()), nullptr);
    EXPECT_EQ(VTN::VTNCast::castContainerInternal(nullptr), nullptr);
    EXPECT_EQ(VTN::VTNCast::castContainerInternal(std::make_shared<VTN::Container>()), nullptr);
    EXPECT_EQ(VTN::VTNCast::castItemInternal(std::make_shared<VTN::Item>()), nullptr);
    EXPECT_EQ(VTN::VTNCast::castItemInternal(std::make_shared<VTN::Object>()), nullptr);
    EXPECT_EQ(VTN::VTNCast::castItemInternal(std::make_shared<VTN::Container>()), nullptr);
}

}  // namespace
