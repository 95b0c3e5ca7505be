/*
 * Pins down which requests must keep their order and which may cross. Helpers set up a real
 * operation of each kind without executing it and return its footprint, so a row states a request
 * by a few ids. The table pairs two footprints with the answer expected from mustFollow, and one
 * parameterized test asks that question in both directions. The same rows then feed the check on
 * meeting(), the keys by which related requests find each other. The last tests compare awaited()
 * and named() for temporary ids, and follow group ids through rewriteIds().
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "operations/APIOperation.h"
#include "operations/DataLoaderOperation.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "operations/GroupOperation.h"
#include "operations/RequestFootprint.h"
#include "operations/ShareOperation.h"
#include "operations/WebShareOperation.h"
#include "records/Group.h"
#include "records/GroupFilter.h"
#include "records/ItemType.h"

namespace {

namespace Code = NIMB::OperationCode;
using NIMB::RequestFootprint;

// Each request as the real kind of operation states its footprint; `within` as the cache
// would have given it.
RequestFootprint folderRequest(std::int32_t code, std::uint64_t id, std::uint64_t parentId,
                               std::vector<std::uint64_t> within = {}) {
    // The null arguments are enough because the operation is only set up and asked for its
    // footprint; execute() is never called on it.
    NIMB::FolderOperation operation(1, nullptr, nullptr);
    NIMB::Folder folder;
    folder.id = id;
    folder.parentId = parentId;
    // Old and new parent are equal, so the record describes a folder that stays where it is. Moves
    // are built by folderMove instead.
    folder.oldParentId = parentId;
    switch (code) {
    // A creation passes on only the parent and a fixed name. The id argument and the record filled
    // above are not used, which is why the rows give 0 as the id.
    case Code::Create:
        operation.setupCreate(1, parentId, "new");
        break;
    case Code::Remove:
        operation.setupRemove(folder);
        break;
    // Any code other than Create and Remove ends up as a rename, so a new kind of folder request
    // needs its own case here or its row would test the wrong thing.
    default:
        operation.setupRename(folder, "renamed");
        break;
    }
    // These are the containers around the one the request names, nearest first. With {5, 1} a
    // request in folder 7 is known to lie inside 5, so the removal of 5 can be related to it
    // although the request itself never names 5.
    operation.within(std::move(within));
    return operation.footprint();
}

RequestFootprint folderMove(std::uint64_t id, std::uint64_t from, std::uint64_t to) {
    NIMB::FolderOperation operation(1, nullptr, nullptr);
    NIMB::Folder folder;
    folder.id = id;
    // Only the folder left behind goes into the record; the destination is given to setupMove.
    // Both matter to the table: folderMove(8, 7, 9) must keep its order with the removal of 7, the
    // folder it leaves.
    folder.oldParentId = from;
    operation.setupMove(folder, to);
    return operation.footprint();
}

RequestFootprint documentRequest(std::int32_t code, std::uint64_t id, std::uint64_t folderId,
                                 std::string name, std::vector<std::uint64_t> within = {}) {
    NIMB::FileOperation operation(1, nullptr);
    NIMB::Document document;
    document.id = id;
    document.folderId = folderId;
    // Copied rather than moved, because the default branch below still needs `name` for the
    // rename.
    document.name = name;
    switch (code) {
    case Code::Create:
        operation.setupCreate(document, nullptr);
        break;
    case Code::Upload:
        // The directory is just a value in the request. Nothing is executed, so no file there is
        // read or written.
        operation.setupUpload(document, std::string("/tmp/"), nullptr);
        break;
    case Code::Download:
        operation.setupDownload(document, std::string("/tmp/"), nullptr);
        break;
    // A removal is set up from ids alone, so the name given in a row never gets this far: the "y"
    // in DocumentRenameThenRemoval has no effect on the footprint.
    case Code::Remove:
        operation.setupRemove(1, folderId, id, nullptr);
        break;
    default:
        operation.setupRename(1, folderId, id, std::move(name), nullptr);
        break;
    }
    operation.within(std::move(within));
    return operation.footprint();
}

RequestFootprint documentMove(std::uint64_t id, std::uint64_t from, std::uint64_t to) {
    NIMB::FileOperation operation(1, nullptr);
    // The target name is always "moved". DocumentsOfOneNameInOneFolder depends on it: its creation
    // of "moved" in folder 9 collides with a move into 9 under that same name.
    operation.setupMove(1, from, "moved", to, "moved", nullptr);
    // setupMove takes names but no document id, so the id is added afterwards. The getter's result
    // is held as a local copy, and changing that has no effect on the operation until it is set
    // back.
    NIMB::Document document = operation.document();
    document.id = id;
    operation.document(document);
    return operation.footprint();
}

RequestFootprint listingOf(std::vector<std::uint64_t> containers,
                         std::vector<std::uint64_t> within = {}) {
    NIMB::ItemFilter filter;
    // The containers to list travel as the filter's dataIds; one listing may name several, as
    // listingOf({3, 7}) does.
    filter.dataIds = std::move(containers);
    NIMB::DataLoaderOperation operation(1, filter, nullptr);
    operation.within(std::move(within));
    return operation.footprint();
}

// Takes the set-up step as a function, so that each row can choose its own kind of group request
// while construction and footprint stay the same.
RequestFootprint groupRequest(const std::function<void(NIMB::GroupOperation&)>& setup) {
    NIMB::GroupOperation operation(1, 1, nullptr, nullptr);
    setup(operation);
    return operation.footprint();
}

RequestFootprint groupRename(std::uint64_t group) {
    // The parent is passed as 0, and that must not act as a group the requests have in common:
    // groupRename(5) and groupRename(6) both pass it and are still expected to be independent.
    return groupRequest([&](NIMB::GroupOperation& o) { o.setupRename(group, 0, "name"); });
}

// A request about `group`, which the session knows to lie below `above` (nearest first).
RequestFootprint groupRequestBelow(const std::function<void(NIMB::GroupOperation&)>& setup,
                                   std::vector<std::uint64_t> above) {
    // Capturing by reference is sound here because groupRequest calls the function before it
    // returns. For the role in group 6 with `above` {5, 4}, group 5 is the direct parent and 4
    // lies above that, so removing 4 affects the role too.
    return groupRequest([&](NIMB::GroupOperation& o) {
        setup(o);
        o.groupsWithin(above);
    });
}

RequestFootprint shareOf(std::uint64_t documentId, std::uint64_t folderId) {
    NIMB::ShareOperation operation(1, 1, nullptr, nullptr);
    // The item type says that the shared item is the document; the folder is given as the place it
    // lies in.
    operation.setupCreateShare(2, documentId, folderId, NIMB::ItemType::Document, "");
    return operation.footprint();
}

RequestFootprint unshareOf(std::uint64_t documentId, std::uint64_t folderId) {
    NIMB::ShareOperation operation(1, 1, nullptr, nullptr);
    operation.setupDeleteShare(40, documentId, folderId, NIMB::ItemType::Document);
    return operation.footprint();
}

RequestFootprint withdrawalOf(std::uint64_t documentId, std::uint64_t folderId) {
    NIMB::WebShareOperation operation(1, 1, NIMB::WebShareFilter(), Code::UnpublishWebShare,
                                      nullptr);
    // The constructor receives an empty filter, so the item has to be stated separately. Without
    // this call the footprint would have no document or folder to relate the withdrawal to.
    operation.setWithdrawnItem(documentId, folderId, [] { return std::uint64_t{70}; });
    return operation.footprint();
}

RequestFootprint folderAcl(bool set, std::uint64_t folderId, std::uint64_t parentId) {
    NIMB::ShareOperation operation(1, 1, nullptr, nullptr);
    // The two set-up calls take their ids in opposite order: parent before folder when setting,
    // folder before parent when getting. Swapping them would compile, as both have the same type,
    // and would describe the wrong folder.
    if (set) {
        operation.setupSetFolderAcl({}, parentId, folderId, "");
    } else {
        operation.setupGetFolderAcl(folderId, parentId);
    }
    return operation.footprint();
}

RequestFootprint publicationOf(std::uint64_t documentId, std::uint64_t folderId) {
    NIMB::WebShareOperation operation(1, 1, NIMB::WebShareFilter(), Code::PublishWebShare,
                                      nullptr);
    // The arguments are handed over by unique_ptr, so the operation owns them from setPublishArgs
    // on.
    auto args = std::make_unique<NIMB::PublishWebShareArgs>();
    args->itemId = documentId;
    args->folderId = folderId;
    operation.setPublishArgs(std::move(args));
    return operation.footprint();
}

RequestFootprint rawRequest() {
    NIMB::APIOperation operation(1, 1, nullptr, nullptr);
    // The path mentions folder 7, the very folder that RawRequestBesideRemoval removes, and the
    // row still expects no order between them: an id inside a path does not count.
    operation.setupREST("/v1/folder/7", 4, "");
    return operation.footprint();
}

// One row per pair of kinds that must keep their order, and per pair that may cross.
struct OrderCase {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    RequestFootprint earlier;
    RequestFootprint later;
    // True if the two must keep their order, false if they may run side by side. Rows with false
    // matter as much: a rule that ordered everything would pass all the others.
    bool follows;
};

// The rows call the helpers while the program initializes its globals, normally before main, so a
// helper must not rely on anything set up later. Many rows come in near pairs that differ in one
// respect: uploads of "a" and "b" into folder 4 may cross, while a rename and a creation there may
// not, whatever their names. Likewise two downloads of document 3 are independent, but a download
// and its removal are not.
const OrderCase orderCases[] = {
    // Documents and folders.
    {"DocumentRenameThenRemoval", documentRequest(Code::Rename, 5, 1, "x"), documentRequest(Code::Remove, 5, 2, "y"), true},
    {"DocumentsOfOneNameInOneFolder", documentMove(7, 3, 9), documentRequest(Code::Create, 0, 9, "moved"), true},
    {"DocumentsOfOtherNamesInOneFolder", documentRequest(Code::Upload, 1, 4, "a"), documentRequest(Code::Upload, 2, 4, "b"), false},
    {"NamesDifferingOnlyInCase", documentRequest(Code::Upload, 1, 4, "a"), documentRequest(Code::Upload, 2, 4, "A"), false},
    // A removal's record carries no name: it may free any name of its folder.
    {"RemovalsInOneFolder", documentRequest(Code::Remove, 1, 4, ""), documentRequest(Code::Remove, 2, 4, ""), true},
    {"RenameInOneFolderAndCreation", documentRequest(Code::Create, 0, 4, "new"), documentRequest(Code::Rename, 3, 4, "b"), true},
    {"UploadIntoFolderBeingRenamed", folderRequest(Code::Rename, 9, 1), documentRequest(Code::Upload, 3, 9, "c"), true},
    {"UploadBesideFolderBeingRenamed", folderRequest(Code::Rename, 8, 9), documentRequest(Code::Upload, 3, 9, "c"), false},
    {"FoldersInOneParent", folderRequest(Code::Create, 0, 1), folderRequest(Code::Rename, 6, 1), true},
    {"UnrelatedFolders", folderRequest(Code::Rename, 5, 1), folderRequest(Code::Rename, 6, 2), false},
    {"RemovalOfFolderACreationIsIn", folderRequest(Code::Create, 0, 7), folderRequest(Code::Remove, 7, 1), true},
    {"RemovalOfFolderAFolderLeaves", folderMove(8, 7, 9), folderRequest(Code::Remove, 7, 1), true},
    {"RemovalOfFolderADocumentLeaves", documentMove(3, 7, 9), folderRequest(Code::Remove, 7, 1), true},
    {"CreationOfANameARemovalMayFree", documentRequest(Code::Remove, 1, 4, ""), documentRequest(Code::Create, 0, 4, "a"), true},
    {"UploadWhereADocumentLeaves", documentMove(3, 7, 9), documentRequest(Code::Upload, 0, 7, "c"), true},
    {"CreationBesideARemovalElsewhere", documentRequest(Code::Remove, 1, 4, ""), documentRequest(Code::Create, 0, 5, "a"), false},
    {"DocumentCreationWhereAFolderLeaves", folderMove(8, 7, 9), documentRequest(Code::Create, 0, 7, "a"), false},
    {"MovesOfUnrelatedFolders", folderMove(8, 7, 9), folderMove(6, 5, 4), false},
    {"DownloadsOfOneDocument", documentRequest(Code::Download, 3, 7, "c"), documentRequest(Code::Download, 3, 7, "c"), false},
    {"DownloadThenRemoval", documentRequest(Code::Download, 3, 7, "c"), documentRequest(Code::Remove, 3, 7, "c"), true},
    // Listings, by the containers they list.
    {"ListingThenRemovalOfWhatItLists", listingOf({7}), folderRequest(Code::Remove, 7, 1), true},
    {"RemovalThenListingOfIt", folderRequest(Code::Remove, 7, 1), listingOf({3, 7}), true},
    {"ListingAndUploadIntoIt", listingOf({7}), documentRequest(Code::Upload, 0, 7, "c"), false},
    {"ListingThenRenameOfWhatItLists", listingOf({7}), folderRequest(Code::Rename, 7, 1), true},
    {"ListingOfAnotherFolder", folderRequest(Code::Rename, 7, 1), listingOf({8}), false},
    {"ListingsOfOneFolder", listingOf({7}), listingOf({7}), false},
    {"DownloadBesideListing", listingOf({7}), documentRequest(Code::Download, 3, 7, "c"), false},
    // What lies inside a container.
    {"ListingInsideThenRemovalOfAncestor", listingOf({7}, {5, 1}), folderRequest(Code::Remove, 5, 1), true},
    {"RemovalOfAncestorThenListingInside", folderRequest(Code::Remove, 5, 1), listingOf({7}, {5, 1}), true},
    {"UploadInsideThenMoveOfAncestor", documentRequest(Code::Upload, 0, 7, "c", {5, 1}), folderMove(5, 1, 2), true},
    {"RenameOfAncestorAndUploadInside", folderRequest(Code::Rename, 5, 1), documentRequest(Code::Upload, 0, 7, "c", {5, 1}), false},
    {"RemovalOfAFolderOutside", folderRequest(Code::Remove, 6, 1), documentRequest(Code::Remove, 3, 7, "c", {5, 1}), false},
    // Groups, by their group.
    {"RenamesOfOneGroup", groupRename(5), groupRename(5), true},
    {"RenamesOfTwoGroups", groupRename(5), groupRename(6), false},
    {"RoleThenRemovalOfItsGroup", groupRequest([](NIMB::GroupOperation& o) { o.setupCreateRole(5, "r"); }),
     groupRequest([](NIMB::GroupOperation& o) { o.setupRemove(5, 0); }), true},
    {"MemberListingsOfOneGroup", groupRequest([](NIMB::GroupOperation& o) { o.setupListMembers(5); }),
     groupRequest([](NIMB::GroupOperation& o) { o.setupListRoles(5); }), false},
    {"GroupAndFolderOfOneNumber", groupRename(7), folderRequest(Code::Remove, 7, 1), false},
    // A group's removal takes the groups below it along.
    {"RoleBelowThenRemovalOfAncestorGroup",
     groupRequestBelow([](NIMB::GroupOperation& o) { o.setupCreateRole(6, "r"); }, {5, 4}),
     groupRequest([](NIMB::GroupOperation& o) { o.setupRemove(4, 0); }), true},
    {"RemovalOfGroupThenRenameBelow", groupRequest([](NIMB::GroupOperation& o) { o.setupRemove(5, 4); }),
     groupRequestBelow([](NIMB::GroupOperation& o) { o.setupRename(6, 5, "n"); }, {5, 4}), true},
    {"RenameOfGroupAboveAndRoleBelow", groupRename(5),
     groupRequestBelow([](NIMB::GroupOperation& o) { o.setupCreateRole(6, "r"); }, {5, 4}), false},
    {"ListingBelowAndRemovalOfAnotherGroup",
     groupRequestBelow([](NIMB::GroupOperation& o) { o.setupListMembers(6); }, {5, 4}),
     groupRequest([](NIMB::GroupOperation& o) { o.setupRemove(7, 4); }), false},
    // Shares, access lists and publications, by their item.
    {"ShareThenRemovalOfItsItem", shareOf(3, 7), documentRequest(Code::Remove, 3, 7, "c"), true},
    {"RemovalThenShareOfItsItem", documentRequest(Code::Remove, 3, 7, "c"), shareOf(3, 7), true},
    {"AccessListThenRemovalOfFolder", folderAcl(true, 7, 1), folderRequest(Code::Remove, 7, 1), true},
    {"AccessListReadsOfOneFolder", folderAcl(false, 7, 1), listingOf({7}), false},
    {"PublicationThenRemovalOfItsItem", publicationOf(3, 7), documentRequest(Code::Remove, 3, 7, "c"), true},
    {"PublicationOfAnotherItem", publicationOf(4, 8), documentRequest(Code::Remove, 3, 7, "c"), false},
    // A share's removal and a publication's withdrawal send a share's id alone, yet name the item.
    {"RenameThenUnshareOfItsItem", documentRequest(Code::Rename, 3, 7, "x"), unshareOf(3, 7), true},
    {"UnshareThenRemovalOfItsItem", unshareOf(3, 7), documentRequest(Code::Remove, 3, 7, "c"), true},
    {"PublicationThenItsWithdrawal", publicationOf(3, 7), withdrawalOf(3, 7), true},
    {"WithdrawalThenRemovalOfItsItem", withdrawalOf(3, 7), documentRequest(Code::Remove, 3, 7, "c"), true},
    // Raw requests name nothing the session can read.
    {"RawRequestBesideRemoval", folderRequest(Code::Remove, 7, 1), rawRequest(), false},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderCase. Without it a failure would print the row as raw bytes.
void PrintTo(const OrderCase& row, std::ostream* out) { *out << row.name; }

class RequestOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RequestOrderTest, FollowsTheEarlierRequestOnlyWhenRelated) {
    const OrderCase& row = GetParam();
    EXPECT_EQ(row.later.mustFollow(row.earlier), row.follows);
    // The rule is the same either way round: what was asked for first keeps its place.
    EXPECT_EQ(row.earlier.mustFollow(row.later), row.follows);
}

// Each row runs as a test of its own, named after it, for example
// Footprint/RequestOrderTest.FollowsTheEarlierRequestOnlyWhenRelated/ListingsOfOneFolder, so a
// single row can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Footprint, RequestOrderTest, ::testing::ValuesIn(orderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// The scheduler compares a request only with those whose keys it meets: a pair that must keep
// its order but shares no key would cross. Every footprint of the table against every other.
TEST(RequestFootprint, RequestsThatKeepTheirOrderMeetOnAKey) {
    std::vector<RequestFootprint> all;
    for (const OrderCase& row : orderCases) {
        all.push_back(row.earlier);
        all.push_back(row.later);
    }
    // A rename orders every document request of its container, a download too.
    all.push_back(documentRequest(Code::Download, 9, 4, "z"));
    // Two footprints meet when a key sought by one is offered by the other, in either direction.
    // Keys that both only offer, or both only seek, do not count; this is what lets requests share
    // a container without being compared.
    const auto meet = [](const RequestFootprint& a, const RequestFootprint& b) {
        const RequestFootprint::Meeting x = a.meeting();
        const RequestFootprint::Meeting y = b.meeting();
        const auto any = [](const std::vector<std::uint64_t>& sought, const std::vector<std::uint64_t>& offered) {
            // Either list may be empty, and then nothing is found and the answer is false.
            return std::any_of(sought.begin(), sought.end(), [&](std::uint64_t key) {
                return std::find(offered.begin(), offered.end(), key) != offered.end();
            });
        };
        return any(x.sought, y.offered) || any(y.sought, x.offered);
    };
    int pairsThatFollow = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Starts at 0 rather than after i, so every pair is tried in both orders and each
        // footprint is also compared with itself, which stands for two identical requests queued
        // one after the other.
        for (std::size_t j = 0; j < all.size(); ++j) {
            // The check goes one way only. Unrelated requests may well meet, which costs a
            // comparison that mustFollow then answers with false; related ones that fail to meet
            // would never be compared.
            if (!all[i].mustFollow(all[j])) continue;
            ++pairsThatFollow;
            EXPECT_TRUE(meet(all[i], all[j])) << "footprints " << i << " and " << j;
        }
    }
    // Keeps the loop from passing without having checked anything, should mustFollow ever answer
    // false for all pairs.
    EXPECT_GT(pairsThatFollow, 0);
    // Creations of documents of other names in one container, the common burst, do not meet.
    EXPECT_FALSE(meet(documentRequest(Code::Create, 0, 4, "a"), documentRequest(Code::Create, 0, 4, "b")));
}

TEST(RequestFootprint, ACreationAwaitsWhereItGoesButNotItsOwnItem) {
    // Sets the top bit, giving 2^63 + 9. The cast comes before the shift because an int is too
    // narrow to be shifted by 63.
    const std::uint64_t temporary = (std::uint64_t(1) << 63) | 9;
    const RequestFootprint created = documentRequest(Code::Create, temporary, 7, "c");
    // Container 7 is awaited although it lacks the top bit, so awaited() is not limited to
    // temporary ids. The creation's own id is left out: it is this request that brings the item
    // about, and waiting for it would mean waiting for itself.
    EXPECT_EQ(created.awaited(), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(created.named(), (std::vector<std::uint64_t>{temporary, 7}));
    // The same ids with another code: a rename acts on an item that must already exist, so its id
    // is awaited as well. The comparison is by position, with the item ahead of its container.
    const RequestFootprint renamed = documentRequest(Code::Rename, temporary, 7, "c");
    EXPECT_EQ(renamed.awaited(), (std::vector<std::uint64_t>{temporary, 7}));
    EXPECT_EQ(listingOf({7, 8}).awaited(), (std::vector<std::uint64_t>{7, 8}));
}

// A group request carries the group it is about, the one it is made under or searches below,
// and the parent a rename or removal sends: it awaits each, names no item, and a confirmation
// rewrites each.
TEST(RequestFootprint, AGroupRequestAwaitsTheGroupsItCarriesAndTakesTheirServerIds) {
    // Group and parent get different temporary ids and different server ids, so a request that
    // mixed the two up would fail the ordered comparisons below.
    const std::uint64_t group = (std::uint64_t(1) << 63) | 21;
    const std::uint64_t parent = (std::uint64_t(1) << 63) | 20;
    const std::uint64_t serverGroup = 5021;
    const std::uint64_t serverParent = 5020;
    NIMB::GroupFilter below;
    // In a group search the filter's tenantId holds the group to search below, so this is the id
    // the request has to await.
    below.tenantId = group;
    NIMB::Group made;
    // Only the parent is set. The group being made has no id to wait for, which leaves one awaited
    // entry for the creation.
    made.parentId = group;
    const struct Case {
        const char* name;
        std::function<void(NIMB::GroupOperation&)> setup;
        std::vector<std::uint64_t> awaited;
        // What awaited() must return after the ids are replaced, in the same order as before. The
        // listing has both lists empty: rewriting must not add a group to a request that carries
        // none.
        std::vector<std::uint64_t> rewritten;
    } cases[] = {
        {"rename", [&](auto& o) { o.setupRename(group, parent, "n"); }, {group, parent},
         {serverGroup, serverParent}},
        {"removal", [&](auto& o) { o.setupRemove(group, parent); }, {group, parent},
         {serverGroup, serverParent}},
        {"creation below", [&](auto& o) { o.setupCreate(made); }, {group}, {serverGroup}},
        {"search below", [&](auto& o) { o.setupSearch(below); }, {group}, {serverGroup}},
        {"role member", [&](auto& o) { o.setupAddRoleMember(group, 3, 4); }, {group},
         {serverGroup}},
        {"listing", [&](auto& o) { o.setupListGroups(); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new operation for each case, so that ids set or rewritten by one case cannot show up
        // in the next.
        NIMB::GroupOperation operation(1, 1, nullptr, nullptr);
        c.setup(operation);
        EXPECT_EQ(operation.footprint().awaited(), c.awaited);
        // Groups are kept out of named() because they are numbered separately from folders and
        // documents: group 7 and folder 7 are unrelated, as GroupAndFolderOfOneNumber expects.
        EXPECT_TRUE(operation.footprint().named().empty());
        operation.rewriteIds(
            [&](std::uint64_t id) {
                // An id that is neither of the two comes back unchanged, so the mapping can be
                // applied to whatever ids the request carries.
                return id == group ? serverGroup : id == parent ? serverParent : id;
            },
            [](std::uint64_t owner) { return owner; });
        // For the rename, {2^63 + 21, 2^63 + 20} has become {5021, 5020}. Had only the group been
        // replaced, the second entry would still be the temporary parent.
        EXPECT_EQ(operation.footprint().awaited(), c.rewritten);
    }
}

}  // namespace
