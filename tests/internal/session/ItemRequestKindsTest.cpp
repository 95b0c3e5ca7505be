#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/cache/Change.h"
#include "internal/items/ObjectInternal.h"
#include "internal/session/ItemRequestKinds.h"
#include "operations/FileOperation.h"
#include "support/FakeStorageServices.h"
#include "support/RecordingItemEvents.h"

namespace item_request_kinds_test {

using VTN::Change;
using VTN::ItemRequestKind;
using VTN::ItemRequestKinds;
using VTN::ServiceOrder;
using Kind = ItemRequestKind;

// Every kind of request the session makes about one item, which of them a container makes,
// and which an object makes of its own (its creation goes with its record, its upload with the
// transfer).
struct Case {
    std::uint32_t code;
    bool containerToo;
    bool objectsOwn;
};
const Case kCases[] = {
    {Change::kCreate, true, false},       {Change::kMove, true, true},
    {Change::kRemove, true, true},        {Change::kRename, true, true},
    {Change::kRestore, true, false},      {Change::kSaveMetadata, false, true},
    {Change::kGetStreams, false, true},   {Change::kUpload, false, false},
};

// The columns of one row describe one request: what its success applies again and what its
// refusal puts back are fields it sets, a request that sets a field follows the refusals made
// before it, and the ports tell of it as of the fields it sets. A row that drifted from the
// others (a field set but never put back, a name carried but not followed) fails here.
TEST(ItemRequestKinds, EachRowDescribesOneRequestConsistently) {
    for (const Case& c : kCases) {
        const Kind& kind = ItemRequestKinds::of(c.code);
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(kind.code, c.code);
        EXPECT_EQ(kind.setUpFolder != nullptr, c.containerToo);
        EXPECT_EQ(kind.setUpDocument != nullptr, c.objectsOwn);
        EXPECT_EQ(kind.shownAtCall != Kind::ShownAtCall::Nothing, c.containerToo);
        // A request that brings back an item the service holds removed is told as the
        // item's addition.
        EXPECT_EQ(kind.shownAs == ServiceOrder::Shown::Added,
                  kind.appliedAgain == Kind::AppliedAgain::Restored);
        for (const bool container : {false, true}) {
            if (container && !c.containerToo) continue;
            SCOPED_TRACE(container ? "container" : "object");
            const unsigned fields = kind.fieldsSet(container);
            switch (kind.appliedAgain) {
            case Kind::AppliedAgain::Name:
                EXPECT_TRUE(fields & ServiceOrder::kName);
                break;
            case Kind::AppliedAgain::Place:
                EXPECT_TRUE(fields & ServiceOrder::kPlace);
                break;
            case Kind::AppliedAgain::NameAndKeyValues:
                EXPECT_TRUE((fields & ServiceOrder::kName) && (fields & ServiceOrder::kKeyValues));
                break;
            case Kind::AppliedAgain::Nothing:
                EXPECT_FALSE(fields & (ServiceOrder::kPlace | ServiceOrder::kKeyValues));
                break;
            case Kind::AppliedAgain::Restored:
                // The container comes back under the name the request carries.
                if (container) {
                    EXPECT_TRUE(fields & ServiceOrder::kName);
                }
                break;
            }
            // A place or a chosen name the service refused is put back and remembered, so
            // that the work made while the request was out follows it.
            if (fields & ServiceOrder::kPlace) EXPECT_EQ(kind.putBack, Kind::PutBack::Place);
            if ((fields & ServiceOrder::kName) && !(fields & ServiceOrder::kNameCarried)) {
                EXPECT_EQ(kind.putBack, Kind::PutBack::Name);
            }
            if (kind.putBack == Kind::PutBack::Name) EXPECT_TRUE(fields & ServiceOrder::kName);
            if (kind.putBack == Kind::PutBack::Place) EXPECT_TRUE(fields & ServiceOrder::kPlace);
            if (kind.putBack == Kind::PutBack::KeyValues) {
                EXPECT_TRUE(fields & ServiceOrder::kKeyValues);
            }
            if (fields != 0) EXPECT_NE(kind.follows, Kind::Follows::Nothing);
            // A carried name is the one a refused rename left, or the service renames the
            // item to what it refused.
            if (fields & ServiceOrder::kNameCarried) {
                EXPECT_TRUE(kind.follows == Kind::Follows::SourceAndName ||
                            kind.follows == Kind::Follows::DocumentNameAndContainer ||
                            kind.follows == Kind::Follows::ContainerAndName);
            }
            EXPECT_EQ(kind.shownAs == ServiceOrder::Shown::Moved,
                      (fields & ServiceOrder::kPlace) != 0);
            EXPECT_EQ(kind.shownAs == ServiceOrder::Shown::Data,
                      (fields & ServiceOrder::kKeyValues) != 0);
        }
    }
}

// Requests about no item's fields (listings, downloads, the managers' requests) set, follow
// and put back nothing.
TEST(ItemRequestKinds, ARequestAboutNoItemsFieldsHasTheEmptyRow) {
    // A download sets nothing either, but names its document's container as a refused move
    // left it (HubTransfersTest shows it).
    for (const std::uint32_t code : {Change::kNone, Change::kQuery, Change::kCreateShare,
                                     Change::kListGroups}) {
        SCOPED_TRACE(code);
        const Kind& kind = ItemRequestKinds::of(code);
        EXPECT_EQ(kind.fieldsSet(true) | kind.fieldsSet(false), 0u);
        EXPECT_EQ(kind.follows, Kind::Follows::Nothing);
        EXPECT_EQ(kind.appliedAgain, Kind::AppliedAgain::Nothing);
        EXPECT_EQ(kind.putBack, Kind::PutBack::Nothing);
        EXPECT_EQ(kind.setUpFolder, nullptr);
        EXPECT_EQ(kind.setUpDocument, nullptr);
    }
}

// An object's request of each kind as the service gets it: a move names the document by its
// folder and name (its record keeps its id, by which a held move is released and rewritten), a
// save sends the object's name, length, type and key values, the others name it by its ids.
TEST(ItemRequestKinds, EachObjectRowWritesTheRequestTheServiceExpects) {
    VTN::ObjectInternal object(nullptr);
    object.id(9);
    object.oldParentId(3);
    object.parentId(4);
    object.name("a.txt");
    object.length(12);
    object.setMimeType("text/plain");
    object.addKeyValue("colour", "blue", true);
    struct Row {
        std::uint32_t code;
        std::string call;  // user first, callback and operation id last
    };
    const Row rows[] = {
        {Change::kMove, R"(move(11,3,"a.txt",4,"a.txt",cb,77))"},
        {Change::kRemove, "remove(11,4,9,cb,77)"},
        {Change::kRename, R"(rename(11,4,9,"a.txt",cb,77))"},
        {Change::kSaveMetadata,
         R"(saveMetaData(11,4,9,"a.txt",12,"text/plain",{"colour":"blue"/true},cb,77))"},
        {Change::kGetStreams, "getStreams(11,4,9,cb,77)"},
    };
    for (const Row& row : rows) {
        const Kind& kind = ItemRequestKinds::of(row.code);
        SCOPED_TRACE(kind.name);
        FakeDocumentService service;
        RecordingItemEvents callback;
        NIMB::FileOperation operation(77, &service);
        kind.setUpDocument(operation, object, 11, &callback);
        EXPECT_EQ(operation.document().id, 9u);
        operation.execute();
        EXPECT_EQ(service.log.only(), row.call);
        EXPECT_EQ(operation.itemCallback(), &callback);
    }
}

}  // namespace item_request_kinds_test
