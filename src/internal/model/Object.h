#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/model/Item.h"
#include "internal/model/Stream.h"
#include "records/KeyValues.h"

namespace VTN {

class ItemEventProtocol;
class PublishEventProtocol;
class ShareEventProtocol;
class SubscribeEventProtocol;
class TransferDownloadEventProtocol;
class TransferUploadEventProtocol;

// A document as the public object handle holds it. A bare Object is valid: every operation
// does nothing and every answer is empty, as for an object the hub could not find.
//
// Safe for concurrent use (see ObjectInternal).
class Object : public virtual Item {
public:
    // key -> (value, indexed), in byte order of the keys.
    using KeyValues = NIMB::KeyValueMap;

    ~Object() override;

    virtual void move(std::uint64_t parentId, std::shared_ptr<ItemEventProtocol> delegate);
    virtual void rename(std::string name, std::shared_ptr<ItemEventProtocol> delegate);
    virtual void remove(std::shared_ptr<ItemEventProtocol> delegate);
    virtual void download(std::string localPath,
                          std::shared_ptr<TransferDownloadEventProtocol> delegate);
    virtual void download(std::uint64_t sizeLimit,
                          std::shared_ptr<TransferDownloadEventProtocol> delegate);
    virtual void downloadStream(std::string localPath, Stream stream,
                                std::shared_ptr<TransferDownloadEventProtocol> delegate);
    virtual void uploadStream(std::string localPath, std::uint64_t streamId,
                              std::shared_ptr<TransferUploadEventProtocol> delegate);
    virtual void updateKeyValues(std::shared_ptr<ItemEventProtocol> delegate, KeyValues values);
    virtual void getStreams(std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::vector<Stream> streams() const;
    virtual std::string getMimeType() const;
    virtual std::uint64_t length() const;
    virtual std::int32_t getObjectType() const;
    virtual KeyValues keyValues() const;
    virtual void setACL(AclMap map, std::shared_ptr<ShareEventProtocol> delegate);
    virtual void getACL(std::shared_ptr<ShareEventProtocol> delegate);
    virtual void share(std::uint64_t userId, std::string message,
                       std::shared_ptr<ShareEventProtocol> delegate);
    virtual void unShare(std::uint64_t shareId, std::shared_ptr<ShareEventProtocol> delegate);
    virtual void publish(std::uint32_t access, std::uint32_t visibility, std::string description,
                         std::string password, std::shared_ptr<PublishEventProtocol> delegate);
    virtual void unpublish(std::shared_ptr<PublishEventProtocol> delegate);
    virtual void unsubscribe(std::shared_ptr<SubscribeEventProtocol> delegate);

    // The web address of the content, always on the default service host, whatever host the
    // session talks to.
    std::string url() const;
};

}  // namespace VTN
