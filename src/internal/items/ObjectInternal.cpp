/*
 * Keeps a document's fields and turns calls on it into requests handed to an ObjectUpdater through
 * reachHub; when that cannot be done, a refusal helper is given the delegate instead. Moving,
 * renaming and saving key values change the local fields first, mark the change as an edit and
 * send the earlier state along. The other requests leave the fields as they are. Key values coming
 * from the service enter near the end, where edit ticks decide whether they may replace local
 * ones. The fields share the inherited stateMutex_, which is released before the hub or a delegate
 * is called.
 */
#include "internal/items/ObjectInternal.h"

#include <iostream>
#include <stdexcept>
#include <utility>

#include "internal/items/ContainerInternal.h"
#include "internal/model/EndedSession.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/ShareManager.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "parsers/XmlParser.h"
#include "records/OperationCode.h"

namespace VTN {

namespace {

// One text for both ways a bad key is turned down: updateKeyValues reports it to the delegate,
// checkKey throws it.
constexpr const char* kInvalidKey = "Invalid key. All keys must be valid xml element names.";


// The item type as the plain integer that refuseAcl takes. It is not objectType_, which comes with
// the record and differs from document to document.
constexpr std::int32_t kObjectType = static_cast<std::int32_t>(ItemType::Object);

}  // namespace

ObjectInternal::ObjectInternal(ObjectUpdater* updater) : HubItem(ItemType::Object, updater) {}

ObjectInternal::ObjectInternal(const NIMB::Document& record, ObjectUpdater* updater)
    : HubItem(ItemType::Object, updater) {
    adopt(record);
}

ObjectInternal::ObjectInternal(NIMB::Document&& record, ObjectUpdater* updater)
    : HubItem(ItemType::Object, updater) {
    adopt(std::move(record));
}

// Serves both record constructors: a const record is copied, while an rvalue gives up its name,
// shares, MIME type and key values. Reading on from a record already partly moved from works
// because each forward takes a different member. No lock is taken, since the object is still under
// construction and no other thread can know it.
template <typename Record>
void ObjectInternal::adopt(Record&& record) {
    type_ = ItemType::Object;
    ownerId_ = record.ownerId;
    parentId_ = record.folderId;
    id_ = record.id;
    name_ = std::forward<Record>(record).name;
    dataLoaded_ = true;
    objectType_ = record.objectType;
    length_ = record.length;
    created_ = record.created;
    updated_ = record.updated;
    deleted_ = record.deleted;
    shares_ = std::forward<Record>(record).shares;
    mimeType_ = std::forward<Record>(record).mimeType;
    // Entries whose key is no valid tag are dropped here rather than refused, so one bad key does
    // not keep the document from being built.
    keyValues_ = validKeysOnly(std::forward<Record>(record).keyValues());
}

// Copies through the public getters, so each field is read under the other item's lock in turn,
// not all in one step. The path, the old parent, the streams and the edit history are not carried
// over; move and rename set the first two on their copies themselves.
ObjectInternal::ObjectInternal(const Object& other, ObjectUpdater* updater)
    : HubItem(ItemType::Object, updater),
      length_(other.length()),
      mimeType_(other.getMimeType()),
      objectType_(other.getObjectType()),
      keyValues_(other.keyValues()) {
    type_ = ItemType::Object;
    ownerId_ = other.ownerId();
    parentId_ = other.parentId();
    id_ = other.id();
    dataLoaded_ = other.dataLoaded();
    created_ = other.created();
    deleted_ = other.deleted();
    updated_ = other.updated();
    name_ = other.name();
    shares_ = other.getShareIds();
}

ObjectInternal::~ObjectInternal() = default;

// Hands out a detached copy without an updater: later changes to this document do not show in it.
std::shared_ptr<Item> ObjectInternal::self() {
    return std::make_shared<ObjectInternal>(*this, nullptr);
}

void ObjectInternal::move(std::uint64_t parentId, std::shared_ptr<ItemEventProtocol> delegate) {
    const auto link = liveSession(delegate);
    if (!link) {
        return;  // nothing would undo the change: the document stays as it is
    }
    // Taken before the fields change, so that it still holds the parent being left; the hub gets
    // it as the state to compare with or go back to.
    ObjectInternal before(*this, nullptr);
    before.session(link);
    std::uint64_t leaves = 0;
    {
        // Both parents and the edit tick change under one lock. If the tick came later, an answer
        // built before the move could slip in between and write the old parent back. Moving from
        // folder 5 to folder 9 leaves oldParentId_ 5 and parentId_ 9.
        NIMB::MutexLock lock(stateMutex_);
        leaves = parentId_;
        oldParentId_ = parentId_;
        parentId_ = parentId;
        markEditedLocked(Edit::Place);
    }
    // As with a rename, the request is built from a copy carrying the caller's move: an answer
    // to a listing may write this object's parent back meanwhile.
    ObjectInternal moved(*this, nullptr);
    moved.session(link);
    moved.path(path());
    // Uses the parent read under the lock, since the copy constructor does not bring the old
    // parent and this object's own may have changed again by now.
    moved.ItemInternal::oldParentId(leaves);
    moved.ItemInternal::parentId(parentId);
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.changeObject(moved, before, NIMB::OperationCode::Move, std::move(delegate),
                             weak_from_this());
        })) {
        // The delegate is moved from only inside the callback, so it is still here to be told when
        // the callback never ran.
        refuseEnded(delegate);
    }
}

void ObjectInternal::rename(std::string name, std::shared_ptr<ItemEventProtocol> delegate) {
    const auto link = liveSession(delegate);
    if (!link) {
        return;  // nothing would undo the change: the document stays as it is
    }
    ObjectInternal before(*this, nullptr);
    before.session(link);
    // The request is built from a copy that carries the caller's name, not from this object:
    // other threads may write this one's name meanwhile (an answer to a listing brings the
    // name the service held before the rename), and the service must still get the new name.
    ObjectInternal renamed(*this, nullptr);
    renamed.session(link);
    renamed.oldParentId(oldParentId());
    renamed.path(path());
    // The copy needs the name first: the next line moves it into this object, setting it and its
    // edit tick in one step.
    renamed.ItemInternal::name(name);
    editName(std::move(name));
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.changeObject(renamed, before, NIMB::OperationCode::Rename, std::move(delegate),
                             weak_from_this());
        })) {
        refuseEnded(delegate);
    }
}

// Nothing changes locally, so this object stands for both the new and the earlier state. The hub
// gets a weak reference, which does not keep the document alive while the request is under way.
void ObjectInternal::remove(std::shared_ptr<ItemEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.changeObject(*this, *this, NIMB::OperationCode::Remove, std::move(delegate),
                             weak_from_this());
        })) {
        refuseEnded(delegate);
    }
}

// Only asks for the list. What streams() returns changes once setStreams and setStreamsLoaded have
// been called.
void ObjectInternal::getStreams(std::shared_ptr<ItemEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.changeObject(*this, *this, NIMB::OperationCode::GetDocumentStreams,
                             std::move(delegate), weak_from_this());
        })) {
        refuseEnded(delegate);
    }
}

// Merges rather than replaces: with a=1 and b=2 stored, passing b=3 leaves a=1 and b=3. An empty
// map clears all stored values, so a single key cannot be removed by leaving it out.
void ObjectInternal::updateKeyValues(std::shared_ptr<ItemEventProtocol> delegate,
                                     KeyValues values) {
    // Every key is checked before anything changes: one invalid key refuses the whole map,
    // so the caller's one report tells what happened to all of it.
    if (validKeysOnly(values).size() != values.size()) {
        std::int32_t objectType = 0;
        {
            // Copied out so that the lock is free when the delegate runs, as it may well call back
            // into this document.
            NIMB::MutexLock lock(stateMutex_);
            objectType = objectType_;
        }
        if (delegate) {
            delegate->onItemError(std::make_shared<Item>(), objectType, 69, kInvalidKey,
                                  "See examples of valid keys: ");
        }
        return;
    }
    // The values before the save: a refusal puts them back.
    ObjectInternal before(*this, nullptr);
    {
        NIMB::MutexLock lock(stateMutex_);
        if (values.empty()) {
            keyValues_.clear();
        }
        for (auto& [key, value] : values) {
            keyValues_[key] = std::move(value);
        }
        // Marked under the same lock as the change, so an answer built before this save cannot put
        // the older values back.
        markEditedLocked(Edit::KeyValues);
    }
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.changeObject(*this, before, NIMB::OperationCode::SaveMetaData, std::move(delegate),
                             weak_from_this());
        })) {
        refuseEnded(delegate);
    }
}

void ObjectInternal::download(std::string localPath,
                              std::shared_ptr<TransferDownloadEventProtocol> delegate) {
    // The two zeros stand where downloadStream passes a stream's id and size; uploadStream
    // likewise treats 0 as no valid stream id.
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.downloadObject(*this, std::move(localPath), std::move(delegate), 0, 0);
        })) {
        EndedSession::refuseDownload(delegate, name(), id(), parentId());
    }
}

void ObjectInternal::download(std::uint64_t sizeLimit,
                              std::shared_ptr<TransferDownloadEventProtocol> delegate) {
    std::string name;
    std::uint64_t id = 0;
    std::uint64_t parentId = 0;
    std::uint64_t length = 0;
    {
        // Read in one step, so that a failure report names the document as it was when its length
        // was checked.
        NIMB::MutexLock lock(stateMutex_);
        name = name_;
        id = id_;
        parentId = parentId_;
        length = length_;
    }
    // A length equal to the limit passes: with a limit of 1000, a document of 1000 bytes is
    // requested and one of 1001 is refused with 413 without asking the hub.
    if (length > sizeLimit) {
        if (delegate) {
            delegate->onObjectDownloadFailed(name, id, parentId, 413, "Payload too large",
                                             "Payload exeeds' size limit");
        }
        return;
    }
    // The limit goes along as the length: the content may have grown since it was listed, and
    // the transfer stops at the limit rather than taking all that comes.
    if (!reachHub([&](ObjectUpdater& hub) {
            // No local path is given here, unlike in the other downloads.
            hub.downloadObject(*this, std::nullopt, std::move(delegate), 0, sizeLimit);
        })) {
        EndedSession::refuseDownload(delegate, name, id, parentId);
    }
}

// The stream is used as the caller passes it; it is not looked up in the loaded list.
void ObjectInternal::downloadStream(std::string localPath, Stream stream,
                                    std::shared_ptr<TransferDownloadEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.downloadObject(*this, std::move(localPath), std::move(delegate), stream.streamId,
                               stream.size);
        })) {
        EndedSession::refuseDownload(delegate, name(), id(), parentId());
    }
}

void ObjectInternal::uploadStream(std::string localPath, std::uint64_t streamId,
                                  std::shared_ptr<TransferUploadEventProtocol> delegate) {
    // Thrown before the hub is tried, so the caller gets the exception and the delegate hears
    // nothing.
    if (streamId == 0) {
        throw std::invalid_argument("Invalid stream id");
    }
    if (!reachHub([&](ObjectUpdater& hub) {
            hub.uploadItem(*this, localPath, streamId, std::move(delegate));
        })) {
        EndedSession::refuseUpload(delegate, name(), id(), parentId());
    }
}

// The flag decides, not the list: a document loaded with no streams returns an empty list
// silently, while one not loaded yet returns the same with a message on standard output.
std::vector<Stream> ObjectInternal::streams() const {
    {
        NIMB::MutexLock lock(stateMutex_);
        if (streamsLoaded_) {
            return streams_;
        }
    }
    std::cout << "No streams have been loaded, call getStreams first." << std::endl;
    return {};
}

std::string ObjectInternal::getMimeType() const {
    NIMB::MutexLock lock(stateMutex_);
    return mimeType_;
}

std::uint64_t ObjectInternal::length() const {
    NIMB::MutexLock lock(stateMutex_);
    return length_;
}

std::int32_t ObjectInternal::getObjectType() const {
    NIMB::MutexLock lock(stateMutex_);
    return objectType_;
}

Object::KeyValues ObjectInternal::keyValues() const {
    NIMB::MutexLock lock(stateMutex_);
    return keyValues_;
}

void ObjectInternal::getACL(std::shared_ptr<ShareEventProtocol> delegate) {
    requestACL(std::move(delegate));
}

void ObjectInternal::setACL(AclMap map, std::shared_ptr<ShareEventProtocol> delegate) {
    if (!reachHub([&](ObjectUpdater& hub) {
            if (ShareManager* manager = shareManager(hub)) {
                // The tag, name and ids are read when the request is handed over, each under its
                // own short lock.
                manager->setACL(std::move(map), aclTag(), name(), id(), parentId(),
                                static_cast<std::int32_t>(type()), std::move(delegate));
            }
        })) {
        EndedSession::refuseAcl(delegate, kObjectType);
    }
}

void ObjectInternal::share(std::uint64_t userId, std::string message,
                           std::shared_ptr<ShareEventProtocol> delegate) {
    shareWith(userId, std::move(message), std::move(delegate));
}

void ObjectInternal::unShare(std::uint64_t shareId,
                             std::shared_ptr<ShareEventProtocol> delegate) {
    unshare(shareId, std::move(delegate));
}

void ObjectInternal::publish(std::uint32_t access, std::uint32_t visibility,
                             std::string description, std::string password,
                             std::shared_ptr<PublishEventProtocol> delegate) {
    publishItem(access, visibility, std::move(description), std::move(password),
                std::move(delegate));
}

void ObjectInternal::unpublish(std::shared_ptr<PublishEventProtocol> delegate) {
    unpublishItem(std::move(delegate));
}

void ObjectInternal::unsubscribe(std::shared_ptr<SubscribeEventProtocol> delegate) {
    unsubscribeItem(std::move(delegate));
}

// Set this after setStreams: once the flag is true, streams() hands out whatever list is stored at
// that moment.
void ObjectInternal::setStreamsLoaded(bool loaded) {
    NIMB::MutexLock lock(stateMutex_);
    streamsLoaded_ = loaded;
}

bool ObjectInternal::getStreamsLoaded() const {
    NIMB::MutexLock lock(stateMutex_);
    return streamsLoaded_;
}

// Leaves the loaded flag alone, so a first list stays hidden from streams() until
// setStreamsLoaded(true).
void ObjectInternal::setStreams(std::vector<Stream> streams) {
    NIMB::MutexLock lock(stateMutex_);
    streams_ = std::move(streams);
}

void ObjectInternal::setMimeType(std::string mimeType) {
    NIMB::MutexLock lock(stateMutex_);
    mimeType_ = std::move(mimeType);
}

void ObjectInternal::setObjectType(std::int32_t objectType) {
    NIMB::MutexLock lock(stateMutex_);
    objectType_ = objectType;
}

// This is the value download(sizeLimit) checks before it asks the hub.
void ObjectInternal::length(std::uint64_t bytes) {
    NIMB::MutexLock lock(stateMutex_);
    length_ = bytes;
}

// All or nothing: every key is checked before the map is replaced, so a throw leaves the old
// values in place. No edit is marked, so a record's values may overwrite these.
void ObjectInternal::setKeyValues(KeyValues values) {
    for (const auto& entry : values) {
        checkKey(entry.first);
    }
    NIMB::MutexLock lock(stateMutex_);
    keyValues_ = std::move(values);
}

void ObjectInternal::addKeyValue(std::string key, NIMB::KeyValue value) {
    // Must come before the key is moved into the map.
    checkKey(key);
    NIMB::MutexLock lock(stateMutex_);
    keyValues_[std::move(key)] = std::move(value);
}

void ObjectInternal::addKeyValue(std::string key, std::string value, bool indexed) {
    addKeyValue(std::move(key), NIMB::KeyValue{std::move(value), indexed});
}

void ObjectInternal::setRecordKeyValues(KeyValues values) {
    // The highest possible tick: no edit counts as later, so these values replace the stored ones.
    setRecordKeyValues(std::move(values), kAfterEveryEdit);
}

bool ObjectInternal::setRecordKeyValues(KeyValues values, std::uint64_t builtAt) {
    auto valid = validKeysOnly(std::move(values));
    NIMB::MutexLock lock(stateMutex_);
    // With a save at tick 8, an answer to a request built at 7 is turned away and the saved values
    // stay, while one built at 8 is taken.
    if (editedAfterLocked(Edit::KeyValues, builtAt)) {
        return false;
    }
    keyValues_ = std::move(valid);
    return true;
}

bool ObjectInternal::othersKeyValues(KeyValues values) {
    auto valid = validKeysOnly(std::move(values));
    NIMB::MutexLock lock(stateMutex_);
    // Judged on the filtered map, the same one that is then stored. When taken, it already counts
    // as an edit, so no mark is set here.
    if (!takesOthersKeyValuesLocked(valid)) {
        return false;
    }
    keyValues_ = std::move(valid);
    return true;
}

void ObjectInternal::keyValuesAfterRefusal(KeyValues values) {
    auto valid = validKeysOnly(std::move(values));
    NIMB::MutexLock lock(stateMutex_);
    keyValues_ = std::move(valid);
    // A fresh tick, so that answers to requests built before the refusal do not replace these
    // values.
    markEditedLocked(Edit::KeyValues);
}

// Works on its own copy, so updateKeyValues can compare sizes: three keys in and two out means one
// was invalid.
Object::KeyValues ObjectInternal::validKeysOnly(KeyValues values) {
    for (auto entry = values.begin(); entry != values.end();) {
        // erase returns the entry after the removed one, so the loop header must not advance as
        // well.
        entry = NIMB::XmlParser::isValidTag(entry->first) ? std::next(entry) : values.erase(entry);
    }
    return values;
}

// The strict counterpart of validKeysOnly: the local setters throw on a bad key, while values from
// the service are filtered.
void ObjectInternal::checkKey(const std::string& key) {
    if (!NIMB::XmlParser::isValidTag(key)) {
        throw std::invalid_argument(kInvalidKey);
    }
}

}  // namespace VTN
