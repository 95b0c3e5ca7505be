/*
 * Declares the folder-level interface: creating, moving, uploading, querying, sharing and
 * publishing, each started by one call that takes a delegate for its events. Some operations also
 * return a handle directly, so a caller has two channels to watch: the returned pointer, which may
 * be empty, and the delegate. Item is a virtual base, so the most derived class constructs it, and
 * getting from an Item back to a Container takes dynamic_cast, not static_cast.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Filter.h"
#include "internal/model/Item.h"
#include "records/KeyValues.h"

namespace VTN {

// Forward declarations are enough because these types appear below only inside shared_ptr. Code
// that calls through such a pointer must include the full header itself.
class ItemEventProtocol;
class Object;
class PublishEventProtocol;
class QueryChain;
class QueryResult;
class ShareEventProtocol;
class SubscribeEventProtocol;
class TransferUploadEventProtocol;

// A folder as the public container handle holds it. The defaults do nothing and return empty
// results; the two default queries say so on standard output.
//
// Safe for concurrent use (see ContainerInternal).
class Container : public virtual Item {
public:
    // `override` makes the build fail if Item's destructor ever stops being virtual, which
    // deletion through an Item pointer relies on.
    ~Container() override;

    virtual std::shared_ptr<Container> create(std::string name,
                                              std::shared_ptr<ItemEventProtocol> delegate);
    virtual void move(std::uint64_t parentId, std::shared_ptr<ItemEventProtocol> delegate);
    virtual void rename(std::string newName, std::shared_ptr<ItemEventProtocol> delegate);
    virtual void remove(std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<Object> createObject(std::string name,
                                                 std::shared_ptr<ItemEventProtocol> delegate,
                                                 NIMB::KeyValueMap keyValues);
    // Overriding only one `upload` in a derived class hides the other from calls made through that
    // class, unless a using-declaration brings it back; the same holds for `query` and `search`.
    virtual std::shared_ptr<Object> upload(std::string name, std::string localPath,
                                           std::shared_ptr<TransferUploadEventProtocol> delegate);
    // `data` must stay valid until the upload reports.
    virtual std::shared_ptr<Object> upload(std::string name, std::uint64_t size,
                                           unsigned char* data,
                                           std::shared_ptr<TransferUploadEventProtocol> delegate);
    virtual std::shared_ptr<QueryChain> query(std::shared_ptr<ItemEventProtocol> delegate);
    // The filter is taken by value, so the caller may change its own afterwards without affecting
    // this query.
    virtual std::shared_ptr<QueryChain> query(Filter filter,
                                              std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryChain> queryWithPath(std::string path,
                                                      std::shared_ptr<ItemEventProtocol> delegate);
    // A plain string always selects this overload, since Filter has no constructor taking text.
    virtual std::shared_ptr<QueryResult> search(std::string text,
                                                std::shared_ptr<ItemEventProtocol> delegate);
    virtual std::shared_ptr<QueryResult> search(Filter filter,
                                                std::shared_ptr<ItemEventProtocol> delegate);
    virtual void setACL(AclMap map, std::shared_ptr<ShareEventProtocol> delegate);
    virtual void getACL(std::shared_ptr<ShareEventProtocol> delegate);
    virtual void share(std::uint64_t userId, std::string message,
                       std::shared_ptr<ShareEventProtocol> delegate);
    // Takes the id of the share, whereas `share` takes the id of a user; both are 64-bit integers,
    // so the compiler does not catch a mix-up.
    virtual void unShare(std::uint64_t shareId, std::shared_ptr<ShareEventProtocol> delegate);
    // `access` and `visibility` share a type, as do `description` and `password`, so swapped
    // arguments compile silently.
    virtual void publish(std::uint32_t access, std::uint32_t visibility, std::string description,
                         std::string password, std::shared_ptr<PublishEventProtocol> delegate);
    virtual void unpublish(std::shared_ptr<PublishEventProtocol> delegate);
    virtual void unsubscribe(std::shared_ptr<SubscribeEventProtocol> delegate);
};

}  // namespace VTN
