/*
 * Exercises the plain Operation directly, with no handler or second thread involved. One test
 * covers the initial values and the tie between id and name, the other the copying of the document
 * and folder records through the paired setters and getters.
 */
#include <gtest/gtest.h>

#include "operations/Operation.h"

namespace {

using NIMB::Operation;

TEST(Operation, BaseStartsEmptyAndSendsNothing) {
    Operation operation(42);
    operation.execute();
    EXPECT_EQ(operation.name(), "42");
    EXPECT_EQ(operation.id(), 42u);
    EXPECT_EQ(operation.type(), NIMB::OperationKind::Base);
    EXPECT_EQ(operation.persistenceOperation(), NIMB::OperationCode::None);
    EXPECT_EQ(operation.itemType(), 0);
    EXPECT_TRUE(operation.footprint().named().empty());
    EXPECT_EQ(operation.folder().id, 0u);
    EXPECT_EQ(operation.document().id, 0u);

    // The name is derived from the id, not fixed at construction: once the id is 43, name() must
    // read "43".
    operation.id(43);
    EXPECT_EQ(operation.name(), "43");
}

TEST(Operation, RecordsAreCopiedWholeInAndOut) {
    NIMB::Document document("Report");
    document.id = 7;
    document.folderId = 3;
    document.setKeyValue("colour", "blue", true);
    NIMB::Folder folder("Projects");
    folder.id = 3;
    folder.parentId = 1;
    folder.oldParentId = 2;

    Operation operation(1, 99);
    operation.document(document);
    operation.folder(folder);
    document.setKeyValue("size", "large", false);  // the operation holds its own copy

    const NIMB::Document held = operation.document();
    EXPECT_EQ(held.name, "Report");
    EXPECT_EQ(held.id, 7u);
    EXPECT_EQ(held.folderId, 3u);
    // One entry, not two: "size" was added to the local document after the hand-over, so a record
    // shared with the caller would show it here.
    EXPECT_EQ(held.keyValues().size(), 1u);
    EXPECT_EQ(held.keyValues().count("colour"), 1u);
    const NIMB::Folder heldFolder = operation.folder();
    EXPECT_EQ(heldFolder.name, "Projects");
    EXPECT_EQ(heldFolder.parentId, 1u);
    EXPECT_EQ(heldFolder.oldParentId, 2u);
}

}  // namespace
