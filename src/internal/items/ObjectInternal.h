#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/items/HubItem.h"
#include "internal/model/Object.h"
#include "records/Document.h"

namespace VTN {

// The internal document: the item state, publication and subscription (HubItem) plus length,
// MIME type, object type, key values and stored streams. Its operations change at most one of
// its own fields and hand the work to the hub (or its share or publish manager), which reports
// to the delegate. The document itself checks only three things before anything is sent:
// metadata keys, the size limit of a download into memory and stream id 0. The hub is reached
// through its session link: once the session has ended (or for a document of none) an
// operation reports 400 "Client Error" "Session has ended" to its delegate before it returns,
// and sends nothing; the fields can still be read.
//
// Safe for concurrent use: all fields are guarded by the item's `stateMutex_`, which is never
// held while the hub, a manager or a delegate is called.
class ObjectInternal : public virtual Object,
                       public HubItem,
                       public std::enable_shared_from_this<ObjectInternal> {
public:
    // A document made on the client: object type 1, the item defaults (type unknown,
    // temporary); the caller sets the item fields it needs.
    explicit ObjectInternal(ObjectUpdater* updater);
    // The document a server record describes (type 4, data loaded). A key that is not a
    // valid element name is dropped: a reply must never make the reader throw.
    ObjectInternal(const NIMB::Document& record, ObjectUpdater* updater);
    // Takes the record's texts and maps instead of copying them.
    ObjectInternal(NIMB::Document&& record, ObjectUpdater* updater);
    // A copy through `other`'s interface. Not copied: id-loaded, old parent id, path, drive,
    // user name, ACL tag, description, access map, publication, subscription, streams.
    ObjectInternal(const Object& other, ObjectUpdater* updater);
    ~ObjectInternal() override;

    // Moves and renames apply to the document at once; the hub keeps a copy taken before the
    // change, so a refusal by the server can restore it.
    void move(std::uint64_t parentId, std::shared_ptr<ItemEventProtocol> delegate) override;
    void rename(std::string name, std::shared_ptr<ItemEventProtocol> delegate) override;
    void remove(std::shared_ptr<ItemEventProtocol> delegate) override;
    void download(std::string localPath,
                  std::shared_ptr<TransferDownloadEventProtocol> delegate) override;
    // Into memory; a document longer than the limit is refused with 413 and nothing is sent.
    void download(std::uint64_t sizeLimit,
                  std::shared_ptr<TransferDownloadEventProtocol> delegate) override;
    void downloadStream(std::string localPath, Stream stream,
                        std::shared_ptr<TransferDownloadEventProtocol> delegate) override;
    // Stream 0 is the content itself, which this does not replace: std::invalid_argument.
    void uploadStream(std::string localPath, std::uint64_t streamId,
                      std::shared_ptr<TransferUploadEventProtocol> delegate) override;
    // Merges the values into the document's (an empty map removes them all) and saves them.
    // A map with any invalid key is refused whole: the delegate hears code 69 at once, and
    // nothing changes or is saved.
    void updateKeyValues(std::shared_ptr<ItemEventProtocol> delegate, KeyValues values) override;
    void getStreams(std::shared_ptr<ItemEventProtocol> delegate) override;
    // Empty, with a line on standard output, until a stream listing has been stored.
    std::vector<Stream> streams() const override;
    std::string getMimeType() const override;
    std::uint64_t length() const override;
    std::int32_t getObjectType() const override;
    KeyValues keyValues() const override;
    void setACL(AclMap map, std::shared_ptr<ShareEventProtocol> delegate) override;
    void getACL(std::shared_ptr<ShareEventProtocol> delegate) override;
    void share(std::uint64_t userId, std::string message,
               std::shared_ptr<ShareEventProtocol> delegate) override;
    void unShare(std::uint64_t shareId, std::shared_ptr<ShareEventProtocol> delegate) override;
    void publish(std::uint32_t access, std::uint32_t visibility, std::string description,
                 std::string password, std::shared_ptr<PublishEventProtocol> delegate) override;
    void unpublish(std::shared_ptr<PublishEventProtocol> delegate) override;
    void unsubscribe(std::shared_ptr<SubscribeEventProtocol> delegate) override;

    void setStreamsLoaded(bool loaded);
    bool getStreamsLoaded() const;
    // Replaces the stream list; the loaded flag is set separately.
    void setStreams(std::vector<Stream> streams);
    void setMimeType(std::string mimeType);
    void setObjectType(std::int32_t objectType);
    void length(std::uint64_t bytes);

    // A caller's key values: every key is checked first, and one that is not a valid element
    // name throws std::invalid_argument and leaves the key values as they were.
    void setKeyValues(KeyValues values);
    void addKeyValue(std::string key, NIMB::KeyValue value);
    void addKeyValue(std::string key, std::string value, bool indexed);
    // Key values from a server record: invalid keys are dropped instead, since this runs in
    // reply handlers, which must not throw.
    void setRecordKeyValues(KeyValues values);
    // The same from a record answering a request built at `builtAt`: key values the session
    // edited after it stay (see ItemInternal::Edit). True when taken.
    bool setRecordKeyValues(KeyValues values, std::uint64_t builtAt);
    // The key values of a change of the document's data the ports carry. True when taken.
    bool othersKeyValues(KeyValues values);
    // The key values the service holds after a refused save, taken as an edit is (an answer
    // asked for before the refusal does not undo them), as a refused rename's name is.
    void keyValuesAfterRefusal(KeyValues values);

private:
    // The record's fields, copied from a record the caller keeps, moved from one it hands over.
    // For the constructors alone: no other thread sees the document yet, so no lock is taken.
    template <typename Record>
    void adopt(Record&& record) NO_THREAD_SAFETY_ANALYSIS;
    // Keeps only the keys that are valid element names.
    static KeyValues validKeysOnly(KeyValues values);
    // Throws std::invalid_argument unless `key` is a valid element name.
    static void checkKey(const std::string& key);

    // A copy of this document for the item-error reports.
    std::shared_ptr<Item> self() override;

    std::uint64_t length_ GUARDED_BY(stateMutex_) = 0;
    std::string mimeType_ GUARDED_BY(stateMutex_);
    std::int32_t objectType_ GUARDED_BY(stateMutex_) = 1;
    bool streamsLoaded_ GUARDED_BY(stateMutex_) = false;  // in the type's padding
    std::vector<Stream> streams_ GUARDED_BY(stateMutex_);
    KeyValues keyValues_ GUARDED_BY(stateMutex_);
};

}  // namespace VTN
