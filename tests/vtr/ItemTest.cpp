/*
 * Checks the public item handles against internal items built in memory, without a service.
 * Handles are made over such an item, or over nothing, and then read, copied, compared, cast and
 * printed, while changes go through the internal item to show that handles keep no copy of its
 * fields. Later tests put handles into the records that transfers and publishing produce, and feed
 * waiting delegates by hand before collecting their answers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/items/ContainerInternal.h"
#include "internal/items/ItemInternal.h"
#include "internal/items/ObjectInternal.h"
#include "vtr/Container.h"
#include "vtr/ContainerImpl.h"
#include "vtr/ItemImpl.h"
#include "vtr/Object.h"
#include "vtr/Publish.h"
#include "vtr/Subscribe.h"
#include "vtr/Vantrel.h"
#include "vtr/delegate/ChunkTransferred.h"
#include "vtr/delegate/DownloadBinarySuccess.h"
#include "vtr/delegate/DownloadSuccess.h"
#include "vtr/delegate/ItemError.h"
#include "vtr/delegate/PublishSuccess.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/detail/WaitingDelegate.h"
#include "support/Printed.h"

namespace vtr {
namespace {

using vt::testing::printed;


// Makes an internal container with a null constructor argument and just the fields the tests read.
// The type is set by hand because the printed form shows it.
std::shared_ptr<VTN::ContainerInternal> container(const std::string& name, std::uint64_t id) {
    auto made = std::make_shared<VTN::ContainerInternal>(nullptr);
    made->name(name);
    made->id(id);
    made->type(VTN::ItemType::Container);
    return made;
}

// The object counterpart of container() above, for handles and casts of the other kind.
std::shared_ptr<VTN::ObjectInternal> object(const std::string& name, std::uint64_t id) {
    auto made = std::make_shared<VTN::ObjectInternal>(nullptr);
    made->name(name);
    made->id(id);
    made->type(VTN::ItemType::Object);
    return made;
}

TEST(ItemTest, EmptyHandlesAreFalseAndRefuseUse) {
    const Item none{DefaultCtor{}};
    EXPECT_FALSE(none);
    EXPECT_EQ(printed(none), "<<null>>");
    // An empty handle can be tested and printed, but reading from it throws std::logic_error.
    EXPECT_THROW(none.name(), std::logic_error);
    EXPECT_THROW(none.getVtnPeerPtr(), std::logic_error);

    // A cast of the other kind has an implementation but no internal item.
    const Container noContainer(std::shared_ptr<VTN::Container>{});
    EXPECT_FALSE(noContainer);
    EXPECT_NO_THROW(noContainer.getImpl());
    EXPECT_THROW(noContainer.getVtnPeerPtr(), std::logic_error);
    // A default handle has no implementation at all, so getImpl() itself throws, unlike for the
    // handle made from a null pointer above.
    EXPECT_THROW(Container(DefaultCtor{}).getImpl(), std::logic_error);
    EXPECT_FALSE(Object(std::shared_ptr<VTN::Object>{}));
    EXPECT_THROW(Object(std::shared_ptr<VTN::Object>{}).getVtnPeer(), std::logic_error);
}

TEST(ItemTest, ReadsGoToTheInternalItemAtEachCall) {
    auto peer = container("docs", 42);
    const Container handle(peer);
    // Copied before the changes below, so a name cached in the copy would still read "docs".
    const Item copy = handle;
    peer->name("papers");
    peer->parentId(7);
    EXPECT_EQ(copy.name(), "papers");
    EXPECT_EQ(copy.parentId(), 7u);
    EXPECT_EQ(copy.type(), ItemType::Container);
    // The path and aclTag were never set and print as empty strings. The id is still the 42 given
    // at creation.
    EXPECT_EQ(printed(copy), "{name=\"papers\", id=42, path=\"\", aclTag=\"\", type=Container}");
    EXPECT_EQ(handle.getVtnPeerPtr(), peer);
    EXPECT_FALSE(copy.hasPublished());
    EXPECT_FALSE(copy.hasSubscribe());
    EXPECT_FALSE(copy.getPublished());

    peer->addShareId(5, 11, true);
    peer->addShareId(5, 12, false);
    // Share 5 was added for user 11 and then for user 12, and looking up its user gives 12. The
    // two calls differ in the flag as well as in order, so these checks do not tell which of the
    // two decides.
    EXPECT_EQ(copy.getShareFromUserId(12), 5u);
    EXPECT_EQ(copy.getUserFromShareId(5), 12u);
    // An unknown user or share gives 0 and does not throw.
    EXPECT_EQ(copy.getShareFromUserId(99), 0u);
    EXPECT_EQ(copy.getUserFromShareId(99), 0u);
}

// The id follows the name in brackets, and an empty name leaves just the brackets: "(7)".
TEST(ItemTest, NameIdNamesTheItemAsItIsNow) {
    const struct Case {
        const char* name;
        std::uint64_t id;
        const char* expected;
    } cases[] = {{"docs", 42, "docs(42)"}, {"", 7, "(7)"}};
    for (const Case& c : cases) {
        const Container handle(container(c.name, c.id));
        EXPECT_EQ(handle.getImpl().nameId(), c.expected);
    }
}

TEST(ItemTest, AccessListsConvertBothWaysUnchanged) {
    const AclMap acl = {
        {7, {static_cast<Permissions>(3), AclScope::User}},
        {9, {static_cast<Permissions>(15), AclScope::Group}},
    };
    // Permissions become plain numbers, 3 and 15, and each scope maps to its internal namesake.
    // Converting back must give the starting map.
    const NIMB::AclMap internal = Item::Impl::transformVtrAclMap(acl);
    const NIMB::AclMap expected = {{7, {3, NIMB::AclScope::User}},
                                   {9, {15, NIMB::AclScope::Group}}};
    EXPECT_EQ(internal, expected);
    EXPECT_EQ(Item::Impl::transformVtnAclMap(internal), acl);
    EXPECT_TRUE(Item::Impl::transformVtnAclMap({}).empty());

    // The same list now goes through an item: stored in internal form, read back through the
    // handle in public form.
    auto peer = object("a.txt", 3);
    peer->addACLMap(internal);
    EXPECT_EQ(Object(peer).aclMap(), acl);
}

TEST(ItemTest, HandlesOfOneItemAreEquivalentAndASetHoldsEachItemOnce) {
    auto first = container("a", 1);
    auto second = object("b", 2);
    const Item a1 = Container(first);
    const Item a2 = Container(first);
    const Item b = Object(second);
    // Neither handle orders before the other, which is how std::set recognises a duplicate, even
    // though the two were made separately.
    EXPECT_FALSE(a1 < a2);
    EXPECT_FALSE(a2 < a1);
    // Exactly one direction must hold for different items. The test leaves open which, so do not
    // rely on a particular order.
    EXPECT_NE(a1 < b, b < a1);
    const std::set<Item> items = {a1, a2, b};
    // Three handles go in, and a1 and a2 count as one item.
    EXPECT_EQ(items.size(), 2u);
}

TEST(ItemTest, CastsGiveAFalseHandleForTheOtherKind) {
    const Object handle(object("a.txt", 3));
    EXPECT_FALSE(Vantrel::castContainer(handle));
    EXPECT_TRUE(Vantrel::castObject(handle));
    EXPECT_EQ(Vantrel::castObject(handle).name(), "a.txt");
    EXPECT_TRUE(Vantrel::castContainer(Container(container("d", 4))));
    // An empty item has no kind to compare, so the cast throws where a mismatch gives a false
    // handle.
    EXPECT_THROW(Vantrel::castObject(Item(DefaultCtor{})), std::logic_error);
}

TEST(ItemTest, ItemTypesCombineAndPrintByName) {
    // The two flags occupy separate bits that together make 12. A combination prints in brackets
    // with a bar, a single type without them.
    EXPECT_EQ(static_cast<int>(ItemType::Object | ItemType::Container), 12);
    EXPECT_EQ(printed(ItemType::Object | ItemType::Container), "(Object|Container)");
    EXPECT_EQ(printed(ItemType::Group), "Group");

    // The handle is printed in full inside the error, nested under "container=".
    const delegate::ItemError::Error error(Container(container("docs", 42)),
                                           ItemType::Container, 404, "Not Found", "gone");
    EXPECT_EQ(printed(error),
              "container={name=\"docs\", id=42, path=\"\", aclTag=\"\", type=Container}, "
              "type=Container, errorCode=404, reason=\"Not Found\", message=\"gone\"");
}

// Each row defers building its record until the loop. Rows pass copies such as Object(some), so
// the shared handle is still usable by later ones.
TEST(ItemTest, SuccessRecordsHoldingHandles) {
    const Object some(object("a.txt", 3));
    const struct Case {
        const char* name;
        std::function<bool()> converted;
        bool expected;
    } cases[] = {
        {"default DownloadSuccess", [] { return bool(delegate::DownloadSuccess()); }, false},
        {"DownloadSuccess", [&] { return bool(delegate::DownloadSuccess(Object(some), "/t/")); },
         true},
        {"DownloadBinarySuccess from DefaultCtor",
         [] { return bool(delegate::DownloadBinarySuccess(DefaultCtor{})); }, false},
        {"DownloadBinarySuccess",
         [&] {
             return bool(
                 delegate::DownloadBinarySuccess(Object(some), std::make_unique<char[]>(4), 4));
         },
         true},
        {"empty PublishSuccess", [] { return bool(delegate::PublishSuccess(DefaultCtor{})); },
         false},
        {"PublishSuccess", [&] { return bool(delegate::PublishSuccess({Item(some)})); }, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.converted(), c.expected) << c.name;
    }

    const delegate::ChunkTransferred chunk(Object(some), 10, 40);
    EXPECT_EQ(chunk.object.name(), "a.txt");
    EXPECT_EQ(chunk.transferred, 10u);
    EXPECT_EQ(chunk.total, 40u);
    // A default chunk holds an empty handle, so test it before reading the object's name.
    EXPECT_FALSE(delegate::ChunkTransferred().object);
}

}  // namespace
}  // namespace vtr

namespace vtr {
namespace {

// The records are what the waiting forms of transfers and publishing hand back: the answer,
// with the progress reports run on the waiting thread first.
TEST(ItemTest, RecordsCarryTheAnswersOfWaitingTransfersAndPublishing) {
    const Object some(object("a.txt", 3));
    std::vector<std::uint64_t> progress;
    auto download = detail::WaitingDelegate<delegate::DownloadDelegate, delegate::ChunkTransferred>::
        create([&](const delegate::ChunkTransferred& chunk) {
            EXPECT_EQ(chunk.object.name(), "a.txt");
            progress.push_back(chunk.transferred);
        });
    // Both reports and the success are delivered before the wait, so waitForRsp() finds its answer
    // ready and this single thread does not block.
    download->onChunkReceived(Object(some), 4, 8);
    download->onChunkReceived(Object(some), 8, 8);
    download->onDownloadSuccess(Object(some), "/tmp/");
    const auto downloaded = download->waitForRsp(nullptr);
    EXPECT_EQ(downloaded.value().path, "/tmp/");
    // Checked after the wait, because that is when the progress function has run. The reports keep
    // their order, 4 and then 8.
    EXPECT_EQ(progress, std::vector<std::uint64_t>({4, 8}));

    auto binary = detail::WaitingDelegate<delegate::DownloadBinaryDelegate>::create();
    auto data = std::make_unique<char[]>(2);
    data[0] = 'x';
    // Ownership of the buffer moves to the delegate and comes back out in the record, together
    // with its size.
    binary->onDownloadBinarySuccess(Object(some), std::move(data), 2);
    auto content = binary->waitForRsp(nullptr);
    EXPECT_EQ(content.value().data[0], 'x');
    EXPECT_EQ(content.value().size, 2u);
    EXPECT_TRUE(content.value());

    auto publish = detail::WaitingDelegate<delegate::PublishDelegate>::create();
    publish->onPublishError(delegate::Error(403, "Forbidden", "no"), util::Context());
    delegate::PublishDelegate::ErrorInfo error;
    // On failure the result is false and the details go into the argument: the code sits in
    // error.error, beside the context.
    EXPECT_FALSE(publish->waitForRsp(&error));
    EXPECT_EQ(error.error.errorCode, 403u);
}

}  // namespace
}  // namespace vtr
