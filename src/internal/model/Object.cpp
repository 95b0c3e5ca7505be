/*
 * Gives a document its fallback behaviour, where requests drop their arguments and queries answer
 * empty or 0, while url() alone builds real text.
 */
#include "internal/model/Object.h"

#include "ServiceContract.h"

namespace VTN {

Object::~Object() = default;

// The delegate gets no call, neither result nor error, so code that waits for a report from a bare
// Object waits forever. The same holds for the other empty requests below.
void Object::move(std::uint64_t, std::shared_ptr<ItemEventProtocol>) {}
void Object::rename(std::string, std::shared_ptr<ItemEventProtocol>) {}
void Object::remove(std::shared_ptr<ItemEventProtocol>) {}
void Object::download(std::string, std::shared_ptr<TransferDownloadEventProtocol>) {}
void Object::download(std::uint64_t, std::shared_ptr<TransferDownloadEventProtocol>) {}
void Object::downloadStream(std::string, Stream, std::shared_ptr<TransferDownloadEventProtocol>) {}
void Object::uploadStream(std::string, std::uint64_t,
                          std::shared_ptr<TransferUploadEventProtocol>) {}
void Object::updateKeyValues(std::shared_ptr<ItemEventProtocol>, KeyValues) {}
void Object::getStreams(std::shared_ptr<ItemEventProtocol>) {}
std::vector<Stream> Object::streams() const { return {}; }
std::string Object::getMimeType() const { return {}; }
std::uint64_t Object::length() const { return 0; }
std::int32_t Object::getObjectType() const { return 0; }
Object::KeyValues Object::keyValues() const { return {}; }
void Object::setACL(AclMap, std::shared_ptr<ShareEventProtocol>) {}
void Object::getACL(std::shared_ptr<ShareEventProtocol>) {}
void Object::share(std::uint64_t, std::string, std::shared_ptr<ShareEventProtocol>) {}
void Object::unShare(std::uint64_t, std::shared_ptr<ShareEventProtocol>) {}
void Object::publish(std::uint32_t, std::uint32_t, std::string, std::string,
                     std::shared_ptr<PublishEventProtocol>) {}
void Object::unpublish(std::shared_ptr<PublishEventProtocol>) {}
void Object::unsubscribe(std::shared_ptr<SubscribeEventProtocol>) {}

// Not virtual itself, but it reads parentId() and id() through virtual calls, so overriding those
// changes the address: parent 7 and id 42 give the path /v1/documents/7/42/1, and a bare Object
// gives /v1/documents/0/0/1.
std::string Object::url() const {
    return std::string("https://") + ServiceContract::kDefaultHost + "/v1/documents/" +
           std::to_string(parentId()) + "/" + std::to_string(id()) + "/1";
}

}  // namespace VTN
