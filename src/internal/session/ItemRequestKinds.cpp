#include "internal/session/ItemRequestKinds.h"

#include "internal/cache/Change.h"
#include "operations/FolderOperation.h"
#include "records/Folder.h"

namespace VTN {

namespace {

using Field = ServiceOrder::Field;
using Shown = ServiceOrder::Shown;
using Kind = ItemRequestKind;

constexpr unsigned kMovedContainer = Field::kPlace | Field::kName | Field::kNameCarried;
constexpr unsigned kSaved = Field::kName | Field::kNameCarried | Field::kKeyValues;

void createFolder(NIMB::FolderOperation& operation, const NIMB::Folder& folder,
                  std::uint64_t userId) {
    operation.setupCreate(userId, folder.parentId, folder.name);
}
void moveFolder(NIMB::FolderOperation& operation, const NIMB::Folder& folder, std::uint64_t) {
    operation.setupMove(folder, folder.parentId);
}
void removeFolder(NIMB::FolderOperation& operation, const NIMB::Folder& folder, std::uint64_t) {
    operation.setupRemove(folder);
}
void renameFolder(NIMB::FolderOperation& operation, const NIMB::Folder& folder, std::uint64_t) {
    operation.setupRename(folder, folder.name);
}
void restoreFolder(NIMB::FolderOperation& operation, const NIMB::Folder& folder, std::uint64_t) {
    operation.setupRestore(folder);
}

// A refused creation takes its item out of the cache; so does any refusal whose request
// brought its item back (Change::makesItsItem, Change::cachedTheItem), whatever its row says.
const ItemRequestKind kKinds[] = {
    {Change::kCreate, "create", 0, 0, Shown::Replaced, Kind::ShownAtCall::Added,
     Kind::Follows::Nothing, Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing, &createFolder},
    {Change::kMove, "move", kMovedContainer, Field::kPlace, Shown::Moved, Kind::ShownAtCall::Moved,
     Kind::Follows::SourceAndName, Kind::AppliedAgain::Place, Kind::PutBack::Place, &moveFolder},
    {Change::kRemove, "remove", 0, 0, Shown::Replaced, Kind::ShownAtCall::Removed,
     Kind::Follows::Container, Kind::AppliedAgain::Nothing, Kind::PutBack::IntoListings,
     &removeFolder},
    {Change::kRename, "rename", Field::kName, Field::kName, Shown::Replaced,
     Kind::ShownAtCall::Renamed, Kind::Follows::Container, Kind::AppliedAgain::Name,
     Kind::PutBack::Name, &renameFolder},
    // A restore brings its container (back) into the cache as a creation does.
    {Change::kRestore, "restore", 0, 0, Shown::Replaced, Kind::ShownAtCall::Added,
     Kind::Follows::Container, Kind::AppliedAgain::Nothing, Kind::PutBack::Deleted,
     &restoreFolder},
    // Objects alone from here on.
    {Change::kSaveMetadata, "save key values", 0, kSaved, Shown::Data, Kind::ShownAtCall::Nothing,
     Kind::Follows::DocumentNameAndContainer, Kind::AppliedAgain::NameAndKeyValues,
     Kind::PutBack::KeyValues, nullptr},
    {Change::kGetStreams, "list streams", 0, 0, Shown::Replaced, Kind::ShownAtCall::Nothing,
     Kind::Follows::Container, Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing, nullptr},
    {Change::kUpload, "upload", 0, 0, Shown::Replaced, Kind::ShownAtCall::Nothing,
     Kind::Follows::Nothing, Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing, nullptr},
};

const ItemRequestKind kNoItemFields = {Change::kNone, "none", 0, 0, Shown::Replaced,
                                       Kind::ShownAtCall::Nothing, Kind::Follows::Nothing,
                                       Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing,
                                       nullptr};

}  // namespace

const ItemRequestKind& ItemRequestKinds::of(std::uint32_t code) {
    for (const ItemRequestKind& kind : kKinds) {
        if (kind.code == code) {
            return kind;
        }
    }
    return kNoItemFields;
}

}  // namespace VTN
