#include "internal/session/ItemRequestKinds.h"

#include "internal/cache/Change.h"
#include "internal/model/Object.h"
#include "operations/FileOperation.h"
#include "operations/FolderOperation.h"
#include "records/Document.h"
#include "records/Folder.h"

namespace VTN {

namespace {

using Field = ServiceOrder::Field;
using Shown = ServiceOrder::Shown;
using Kind = ItemRequestKind;

constexpr unsigned kMovedContainer = Field::kPlace | Field::kName | Field::kNameCarried;
constexpr unsigned kSaved = Field::kName | Field::kNameCarried | Field::kKeyValues;
constexpr unsigned kRestored = Field::kName | Field::kNameCarried;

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

void moveDocument(NIMB::FileOperation& operation, const Object& object, std::uint64_t userId,
                  NIMB::ItemEventProtocol* callback) {
    operation.setupMove(userId, object.oldParentId(), object.name(), object.parentId(),
                        object.name(), callback);
    // The request names the document by folder and name; its id in the record is what lets
    // a held move be released and rewritten once the document is confirmed.
    NIMB::Document record = operation.document();
    record.id = object.id();
    operation.document(std::move(record));
}
void removeDocument(NIMB::FileOperation& operation, const Object& object, std::uint64_t userId,
                    NIMB::ItemEventProtocol* callback) {
    operation.setupRemove(userId, object.parentId(), object.id(), callback);
}
void renameDocument(NIMB::FileOperation& operation, const Object& object, std::uint64_t userId,
                    NIMB::ItemEventProtocol* callback) {
    operation.setupRename(userId, object.parentId(), object.id(), object.name(), callback);
}
void saveKeyValues(NIMB::FileOperation& operation, const Object& object, std::uint64_t userId,
                   NIMB::ItemEventProtocol* callback) {
    NIMB::Document record(object.name());
    record.itemType = NIMB::ItemType::Document;
    record.id = object.id();
    record.folderId = object.parentId();
    record.ownerId = userId;
    record.length = object.length();
    record.mimeType = object.getMimeType();
    for (const auto& [key, value] : object.keyValues()) {
        record.setKeyValue(key, value);
    }
    operation.setupSaveMetaData(std::move(record), callback);
}
// The name is not sent: the request names the document by its ids.
void listStreams(NIMB::FileOperation& operation, const Object& object, std::uint64_t userId,
                 NIMB::ItemEventProtocol* callback) {
    operation.setupGetStreams(userId, object.parentId(), object.id(), callback);
}

// A refused creation takes its item out of the cache; so does any refusal whose request
// brought its item back (Change::makesItsItem, Change::cachedTheItem), whatever its row says.
const ItemRequestKind kKinds[] = {
    {Change::kCreate, "create", 0, 0, Shown::Replaced, Kind::ShownAtCall::Added,
     Kind::Follows::Nothing, Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing, &createFolder,
     nullptr,
     {0, nullptr}},
    {Change::kMove, "move", kMovedContainer, Field::kPlace, Shown::Moved, Kind::ShownAtCall::Moved,
     Kind::Follows::SourceAndName, Kind::AppliedAgain::Place, Kind::PutBack::Place, &moveFolder,
     &moveDocument,
     {1, "Move not allowed!"}},
    {Change::kRemove, "remove", 0, 0, Shown::Replaced, Kind::ShownAtCall::Removed,
     Kind::Follows::Container, Kind::AppliedAgain::Nothing, Kind::PutBack::IntoListings,
     &removeFolder, &removeDocument,
     {2, "Remove not allowed!"}},
    {Change::kRename, "rename", Field::kName, Field::kName, Shown::Replaced,
     Kind::ShownAtCall::Renamed, Kind::Follows::Container, Kind::AppliedAgain::Name,
     Kind::PutBack::Name, &renameFolder, &renameDocument,
     {3, "Rename not allowed!"}},
    // A restore brings its container (back) into the cache as a creation does, at the call
    // and again at its success: made while this session's removal of the container was out,
    // it is shown over a container the removal's answer then takes out. It gives the container
    // the name it carries (the service finds the container in the place the request names, or
    // refuses it), and the ports tell it as the container's addition.
    {Change::kRestore, "restore", kRestored, 0, Shown::Added, Kind::ShownAtCall::Added,
     Kind::Follows::ContainerAndName, Kind::AppliedAgain::Restored, Kind::PutBack::Deleted,
     &restoreFolder, nullptr,
     {4, "Restore not allowed!"}},
    // Objects alone from here on.
    {Change::kSaveMetadata, "save key values", 0, kSaved, Shown::Data, Kind::ShownAtCall::Nothing,
     Kind::Follows::DocumentNameAndContainer, Kind::AppliedAgain::NameAndKeyValues,
     Kind::PutBack::KeyValues, nullptr, &saveKeyValues,
     {0, nullptr}},
    {Change::kGetStreams, "list streams", 0, 0, Shown::Replaced, Kind::ShownAtCall::Nothing,
     Kind::Follows::Container, Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing, nullptr,
     &listStreams,
     {0, nullptr}},
    {Change::kUpload, "upload", 0, 0, Shown::Replaced, Kind::ShownAtCall::Nothing,
     Kind::Follows::Nothing, Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing, nullptr,
     nullptr,
     {0, nullptr}},
    // A download names its document's container, which a refused move puts back.
    {Change::kDownload, "download", 0, 0, Shown::Replaced, Kind::ShownAtCall::Nothing,
     Kind::Follows::Container, Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing, nullptr,
     nullptr,
     {0, nullptr}},
};

const ItemRequestKind kNoItemFields = {Change::kNone, "none", 0, 0, Shown::Replaced,
                                       Kind::ShownAtCall::Nothing, Kind::Follows::Nothing,
                                       Kind::AppliedAgain::Nothing, Kind::PutBack::Nothing,
                                       nullptr, nullptr, {0, nullptr}};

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
