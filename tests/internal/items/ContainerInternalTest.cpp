/*
 * Drives a ContainerInternal against a recording hub that turns each call into a line of text, so
 * a test can compare what the container sent with what it kept in its own fields. Operations
 * change the container first and then pass the request and the caller's delegate to the hub; the
 * delegate hears directly from the container when a rename is refused. The remaining cases fix
 * what new objects carry, which keys are rejected, what each constructor takes over, and what the
 * plain Container base class answers to a query. Tests share no objects, but temporary ids come
 * from a counter that runs through the whole process.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "internal/model/Container.h"
#include "internal/items/ContainerInternal.h"
#include "internal/model/Filter.h"
#include "internal/items/ItemInternal.h"
#include "internal/items/ObjectInternal.h"
#include "records/Folder.h"
#include "support/RecordingInternalDelegates.h"
#include "support/RecordingObjectUpdater.h"

namespace {

using VTN::ContainerInternal;

// Container 5 "docs" in container 2 that came from container 1, owned by user 11, and the
// account's root container 90.
struct Scene {
    Scene() {
        docs->id(5);
        docs->parentId(2);
        docs->oldParentId(1);
        docs->name("docs");
        docs->ownerId(11);
        root->id(90);
        root->name("rootContainer");
        root->markAsAccountRoot();
    }

    // Declared ahead of the containers because they are built with its address. Members are
    // destroyed in reverse order, so the hub is still there when the containers go.
    RecordingObjectUpdater hub;
    std::shared_ptr<ContainerInternal> docs = std::make_shared<ContainerInternal>(&hub);
    std::shared_ptr<ContainerInternal> root = std::make_shared<ContainerInternal>(&hub);
    std::shared_ptr<RecordingInternalItemEvents> delegate =
        std::make_shared<RecordingInternalItemEvents>();
    std::shared_ptr<RecordingUploadEvents> upload = std::make_shared<RecordingUploadEvents>();
    std::shared_ptr<RecordingDownloadEvents> download =
        std::make_shared<RecordingDownloadEvents>();
    // Its size matches the length 4 passed in the "upload bytes" row, and as a member it stays
    // valid for the whole case.
    unsigned char bytes[4] = {1, 2, 3, 4};
};

VTN::Filter filterFor(const std::string& query) {
    VTN::Filter filter;
    filter.setQuery(query);
    return filter;
}

// In a move the current parent becomes the old parent: "5/2/1" moved to 9 turns into "5/9/2",
// while the second argument of changeItem still reads "5/2/1". In these rows the number after the
// two items tells the requests apart: 4 for move, 5 for remove, 6 for rename and 7 for restore.
// Remove passes the container itself as its reference, logged as "same", since it has no earlier
// state to keep.
TEST(ContainerInternal, EachOperationChangesItsFieldAndReachesTheHubOnce) {
    struct Case {
        const char* label;
        std::function<void(Scene&)> act;
        std::string call;        // the one call the hub receives
        std::string docs;        // docs afterwards, as "id/parentId/oldParentId/name/path"
        std::string root;        // the root afterwards
    };
    // The closing slash belongs to an empty path, the last part of the description. Uploads are
    // described the same way: "0/5/0/f.txt/" is a new item without an id whose parent is container
    // 5, and the 11 after it is the owner taken from that container.
    const std::string docs = "5/2/1/docs/";
    const std::string root = "90/0/0/rootContainer/";
    // Moves, renames and restores hand over a copy taken before the change, so the hub can
    // put the container back if the server refuses.
    const Case cases[] = {
        {"create inside", [](Scene& s) { s.docs->create("new", s.delegate); },
         R"(createContainer(5,"new",cb))", docs, root},
        {"create beside", [](Scene& s) { s.docs->createSibling("new", s.delegate); },
         R"(createContainer(2,"new",cb))", docs, root},
        {"move", [](Scene& s) { s.docs->move(9, s.delegate); },
         R"(changeItem("5/9/2/docs/","5/2/1/docs/",4,cb))", "5/9/2/docs/", root},
        {"rename", [](Scene& s) { s.docs->rename("papers", s.delegate); },
         R"(changeItem("5/2/1/papers/","5/2/1/docs/",6,cb))", "5/2/1/papers/", root},
        {"a name differing from the root's in case only is a name like any other",
         [](Scene& s) { s.docs->rename("RootContainer", s.delegate); },
         R"(changeItem("5/2/1/RootContainer/","5/2/1/docs/",6,cb))", "5/2/1/RootContainer/",
         root},
        {"remove changes nothing", [](Scene& s) { s.docs->remove(s.delegate); },
         R"(changeItem("5/2/1/docs/","same",5,cb))", docs, root},
        {"restore", [](Scene& s) { s.docs->restore(s.delegate); },
         R"(changeItem("5/2/1/docs/","5/2/1/docs/",7,cb))", docs, root},
        // The root keeps its fields; refusing the request is the hub's part.
        {"move the root", [](Scene& s) { s.root->move(9, s.delegate); },
         R"(changeItem("90/0/0/rootContainer/","90/0/0/rootContainer/",4,cb))", docs, root},
        {"rename the root", [](Scene& s) { s.root->rename("top", s.delegate); },
         R"(changeItem("90/0/0/rootContainer/","90/0/0/rootContainer/",6,cb))", docs, root},
        {"restore the root", [](Scene& s) { s.root->restore(s.delegate); },
         R"(changeItem("90/0/0/rootContainer/","90/0/0/rootContainer/",7,cb))", docs, root},
        {"query", [](Scene& s) { s.docs->query(s.delegate); }, "query(5,cb)", docs, root},
        {"query with a filter",
         [](Scene& s) { s.docs->query(filterFor("kind"), s.delegate); },
         R"(query(5,"kind",cb))", docs, root},
        {"query a path", [](Scene& s) { s.docs->queryWithPath("a/b", s.delegate); },
         R"(queryWithPath("a/b",cb,5))", docs, root},
        {"search a text", [](Scene& s) { s.docs->search("words", s.delegate); },
         R"(search("words",5,cb))", docs, root},
        {"search with a filter",
         [](Scene& s) { s.docs->search(filterFor("words"), s.delegate); },
         R"(searchFilter("words",5,cb))", docs, root},
        {"upload a file",
         [](Scene& s) { s.docs->upload("f.txt", "/tmp/", s.upload); },
         R"(uploadFile("0/5/0/f.txt/",11,"/tmp/",cb))", docs, root},
        {"upload a file of the working folder: still a file",
         [](Scene& s) { s.docs->upload("f.txt", "", s.upload); },
         R"(uploadFile("0/5/0/f.txt/",11,"",cb))", docs, root},
        {"upload bytes",
         [](Scene& s) { s.docs->upload("b.bin", std::uint64_t{4}, s.bytes, s.upload); },
         R"(uploadData("0/5/0/b.bin/",11,4,cb,cb))", docs, root},
        {"download by name",
         [](Scene& s) { s.docs->download("f.txt", "/tmp/d.txt", s.download); },
         R"(downloadByName(5,"f.txt","/tmp/d.txt",cb,0))", docs, root},
        {"unsubscribe", [](Scene& s) { s.docs->unsubscribe(nullptr); }, "unsubscribe(5,null)",
         docs, root},
    };
    // Each row starts from a new scene, because the log must hold exactly one call and an earlier
    // move or rename would change the expected fields.
    for (const auto& c : cases) {
        Scene scene;
        c.act(scene);
        EXPECT_EQ(scene.hub.log.only(), c.call) << c.label;
        EXPECT_EQ(RecordingObjectUpdater::describe(*scene.docs), c.docs) << c.label;
        EXPECT_EQ(RecordingObjectUpdater::describe(*scene.root), c.root) << c.label;
        // The delegate is handed on to the hub, where it shows as "cb", and the container itself
        // must not call it when a request goes through.
        EXPECT_EQ(scene.delegate->log.size(), 0u) << c.label;
    }
}

// The comparison is exact: "rootContainer" is refused here, while "RootContainer" passes in the
// table above. A refusal goes to the delegate, leaves the old name in place and never reaches the
// hub.
TEST(ContainerInternal, NoOtherContainerMayTakeTheRootsName) {
    Scene scene;
    scene.docs->rename("rootContainer", scene.delegate);
    EXPECT_EQ(scene.delegate->log.only(),
              R"(onItemError("5/2/docs",8,3,"Error","Rename not allowed!"))");
    EXPECT_EQ(scene.delegate->lastItem, scene.docs);  // the container itself is reported
    EXPECT_EQ(scene.hub.log.size(), 0u);
    EXPECT_EQ(scene.docs->name(), "docs");

    // A container no shared pointer owns is reported through a copy.
    RecordingObjectUpdater hub;
    // Living on the stack, this container has no shared pointer that could be handed to the
    // delegate, so the error path must not depend on one.
    ContainerInternal loose(&hub);
    loose.id(6);
    loose.name("loose");
    loose.rename("rootContainer", scene.delegate);
    // The last entry is read because the same delegate already holds the refusal from the first
    // half of the test.
    EXPECT_EQ(scene.delegate->log.calls().back(),
              R"(onItemError("6/0/loose",8,3,"Error","Rename not allowed!"))");
    EXPECT_EQ(hub.log.size(), 0u);
}

// The object is returned at once with an id of its own, while idLoaded() stays false. The keys are
// given as b, a and logged as a, b, so the expected text follows key order and not the order of
// the call.
TEST(ContainerInternal, NewObjectsCarryATemporaryIdAndTheirKeyValues) {
    Scene scene;
    const auto object = scene.docs->createObject("o.txt", scene.delegate,
                                                 {{"b", {"2", false}}, {"a", {"1", true}}});
    ASSERT_NE(object, nullptr);
    const auto id = object->id();
    // Zero is the id of an item that was never given one, so a new object must not carry it.
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(object->idLoaded());
    EXPECT_EQ(object->getObjectType(), 1);
    // The id is read back from the object instead of being written out, because the counter's
    // position depends on which tests drew ids earlier in the process.
    EXPECT_EQ(scene.hub.log.only(), "callCreateObject(\"" + std::to_string(id) +
                                        R"(/5/0/o.txt/",{"a":"1"/true,"b":"2"/false},2,cb))");

    // An empty key map is accepted, and a later object gets a higher id.
    const auto next = scene.docs->createObject("p.txt", scene.delegate, {});
    ASSERT_NE(next, nullptr);
    EXPECT_GT(next->id(), id);
    EXPECT_TRUE(next->keyValues().empty());
}

// The space makes "bad key" invalid, and the valid "good" beside it does not save the call. The
// caller learns of it by exception alone: neither the hub nor the delegate is told.
TEST(ContainerInternal, AnInvalidKeyThrowsBeforeAnythingReachesTheHub) {
    Scene scene;
    EXPECT_THROW(scene.docs->createObject("o.txt", scene.delegate,
                                          {{"good", {"1", true}}, {"bad key", {"2", true}}}),
                 std::invalid_argument);
    EXPECT_EQ(scene.hub.log.size(), 0u);
    EXPECT_EQ(scene.delegate->log.size(), 0u);
}

// The record's numbers all differ, so a field filled from the wrong source shows up. The copy is
// checked for what it leaves behind as much as for what it takes.
TEST(ContainerInternal, ConstructorsTakeExactlyTheirFields) {
    RecordingObjectUpdater hub;
    NIMB::Folder record("record");
    record.id = 21;
    record.parentId = 22;
    record.oldParentId = 20;
    record.ownerId = 23;
    record.description = "about";
    record.aclTag = "tag";
    record.path = "/a/record";
    record.access = 15;
    record.created = 25;
    record.updated = 26;
    record.deleted = 27;
    record.addShareId(30, 31, true);

    const ContainerInternal fromRecord(record, &hub);
    EXPECT_EQ(fromRecord.type(), VTN::ItemType::Container);
    // The double slash is the separator followed by the path's own leading slash.
    EXPECT_EQ(RecordingObjectUpdater::describe(fromRecord), "21/22/20/record//a/record");
    EXPECT_EQ(fromRecord.ownerId(), 23u);
    EXPECT_EQ(fromRecord.description(), "about");
    EXPECT_EQ(fromRecord.aclTag(), "tag");
    // The three times are checked as a sum, 25 + 26 + 27 = 78.
    EXPECT_EQ(fromRecord.created() + fromRecord.updated() + fromRecord.deleted(), 78u);
    EXPECT_TRUE(fromRecord.dataLoaded());
    EXPECT_FALSE(fromRecord.idLoaded());
    EXPECT_EQ(fromRecord.getUserFromShareId(30), 31u);
    const auto acl = fromRecord.ACLMap();
    ASSERT_EQ(acl.size(), 1u);
    // The record has no access map, only an owner and an access value; they become a single entry,
    // access 15 under owner 23 with user scope.
    EXPECT_EQ(acl.at(23).first, 15);
    EXPECT_EQ(acl.at(23).second, NIMB::AclScope::User);

    // These fields are set so that their absence from the copy proves they were left out, and not
    // merely empty in the source.
    ContainerInternal original(record, &hub);
    original.driveId(4);
    original.username("u");
    original.idLoaded(true);
    // The copy keeps ids, old parent, name, path, owner and times, but drops shares, access map
    // and the dataLoaded flag. A copied document differs: it keeps its shares and dataLoaded, and
    // loses the old parent and path.
    const ContainerInternal copy(original, nullptr);
    EXPECT_EQ(copy.type(), VTN::ItemType::Container);
    EXPECT_EQ(RecordingObjectUpdater::describe(copy), "21/22/20/record//a/record");
    EXPECT_EQ(copy.ownerId(), 23u);
    EXPECT_EQ(copy.created() + copy.updated() + copy.deleted(), 78u);
    EXPECT_EQ(copy.description(), "");
    EXPECT_EQ(copy.aclTag(), "");
    EXPECT_EQ(copy.driveId(), 0u);
    EXPECT_EQ(copy.username(), "");
    EXPECT_FALSE(copy.dataLoaded());
    EXPECT_FALSE(copy.idLoaded());
    EXPECT_TRUE(copy.getShareIds().empty());
    EXPECT_TRUE(copy.ACLMap().empty());

    // Without a record or another container to build from, the type stays Unknown, not Container.
    const ContainerInternal bare(&hub);
    EXPECT_EQ(bare.type(), VTN::ItemType::Unknown);
    EXPECT_EQ(RecordingObjectUpdater::describe(bare), "0/0/0//");
}

// The base class has no hub to ask, so both forms return null and print a line instead. One
// capture spans both calls, which is why the expected text holds the two lines in order.
TEST(ContainerInternal, BareContainerQueriesSayTheyHaveNothing) {
    VTN::Container bare;
    testing::internal::CaptureStdout();
    EXPECT_EQ(bare.query(nullptr), nullptr);
    EXPECT_EQ(bare.query(filterFor(R"(+k:"v")"), nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "VTN::Query without filter \nVTN::Filter filter.getQuery=? +k:\"v\"\n");
}

}  // namespace
