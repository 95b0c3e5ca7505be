#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vtr/AclMap.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/Item.h"
#include "vtr/KeyValues.h"
#include "vtr/PublishAccess.h"
#include "vtr/PublishVisibility.h"
#include "vtr/Stream.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/PublishSuccess.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Object;
}  // namespace VTN

namespace vtr {

// A stored object (document). Reads go to the internal object through vtr::Item. A value
// handle with the rules of vtr::Item. Its operations come in the three forms of
// vtr::Container's, on the same threads, unless their group says otherwise.
class VTR_EXPORT Object : public Item {
public:
    class Impl;

    // Access lists and shares.
    using SetAclDelegatePtr = std::shared_ptr<delegate::AclDelegate>;
    using GetAclDelegatePtr = std::shared_ptr<delegate::AclDelegate>;
    using ShareDelegatePtr = std::shared_ptr<delegate::ShareDelegate>;
    using UnShareDelegatePtr = std::shared_ptr<delegate::UnShareDelegate>;
    using SetAclError = delegate::AclDelegate::ErrorInfo;
    using GetAclError = delegate::AclDelegate::ErrorInfo;
    using ShareError = delegate::ShareDelegate::ErrorInfo;

    // Publishing.
    using PublishDelegatePtr = std::shared_ptr<delegate::PublishDelegate>;
    using UnPublishDelegatePtr = std::shared_ptr<delegate::UnPublishDelegate>;
    using UnSubscribeDelegatePtr = std::shared_ptr<delegate::UnSubscribeDelegate>;
    using PublishError = delegate::PublishDelegate::ErrorInfo;

    // The empty handle.
    explicit Object(DefaultCtor);
    // Over an internal object (moved in). An empty pointer gives a handle that has an
    // implementation but is false.
    explicit Object(std::shared_ptr<VTN::Object> object);

    Impl& getImpl() const;
    VTN::Object& getVtnPeer() const;

    // Access lists and shares, as the container's, for this object alone. `setAcl` refuses
    // a permission above 15 before the call returns, and nothing is sent; it reports to its
    // own delegate also while a container's list is being given to the tree around it.
    void setAcl(AclMap acl, SetAclDelegatePtr delegate);
    AclMap setAcl(AclMap acl);
    util::Optional<AclMap> setAcl(AclMap acl, SetAclError& error);
    void getAcl(GetAclDelegatePtr delegate);
    AclMap getAcl();
    util::Optional<AclMap> getAcl(GetAclError& error);
    void share(UserId userId, std::string description, ShareDelegatePtr delegate);
    delegate::ShareSuccess share(UserId userId, std::string description);
    util::Optional<delegate::ShareSuccess> share(UserId userId, std::string description,
                                                 ShareError& error);
    void unShare(ShareId shareId, UnShareDelegatePtr delegate);
    delegate::UnShareSuccess unShare(ShareId shareId);
    util::Optional<delegate::UnShareSuccess> unShare(
        ShareId shareId, delegate::UnShareDelegate::ErrorInfo& error);

    // Publishing, as the container's; withdrawing a publication and cancelling a
    // subscription exist with a delegate only.
    void publish(PublishAccess access, PublishVisibility visibility, std::string description,
                 std::string password, PublishDelegatePtr delegate);
    delegate::PublishSuccess publish(PublishAccess access, PublishVisibility visibility,
                                     std::string description, std::string password);
    util::Optional<delegate::PublishSuccess> publish(PublishAccess access,
                                                     PublishVisibility visibility,
                                                     std::string description,
                                                     std::string password, PublishError& error);
    void unPublish(UnPublishDelegatePtr delegate);
    void unSubscribe(UnSubscribeDelegatePtr delegate);

    // --- Accessors, key values, transfers, streams, move, rename and removal ---
    //
    // The accessors read the internal object now. Transfers also take a progress function
    // in their waiting forms, run on this thread before the call returns; the form with a
    // delegate reports progress to onChunkReceived or onChunkSent on the transfer's thread.
    // A failure of these names the object as it is named when the failure is written.
    using UpdateKeyValuesDelegatePtr = std::shared_ptr<delegate::UpdateKeyValuesDelegate>;
    using UpdateKeyValuesError = delegate::UpdateKeyValuesDelegate::ErrorInfo;
    using DownloadDelegatePtr = std::shared_ptr<delegate::DownloadDelegate>;
    using DownloadError = delegate::DownloadDelegate::ErrorInfo;
    using DownloadBinaryDelegatePtr = std::shared_ptr<delegate::DownloadBinaryDelegate>;
    using DownloadBinaryError = delegate::DownloadBinaryDelegate::ErrorInfo;
    using UploadDelegatePtr = std::shared_ptr<delegate::UploadDelegate>;
    using UploadError = delegate::UploadDelegate::ErrorInfo;
    using GetStreamsDelegatePtr = std::shared_ptr<delegate::GetStreamsDelegate>;
    using GetStreamsError = delegate::GetStreamsDelegate::ErrorInfo;
    using Streams = std::vector<Stream>;
    using MoveDelegatePtr = std::shared_ptr<delegate::object::MoveDelegate>;
    using MoveError = delegate::object::MoveDelegate::ErrorInfo;
    using RenameDelegatePtr = std::shared_ptr<delegate::object::RenameDelegate>;
    using RenameError = delegate::object::RenameDelegate::ErrorInfo;
    using RemoveDelegatePtr = std::shared_ptr<delegate::object::RemoveDelegate>;
    using RemoveError = delegate::object::RemoveDelegate::ErrorInfo;

    std::string getMimeType() const;
    // In bytes. A download into memory sets it to what arrived.
    std::uint64_t length() const;
    // 1 made through this library, 2 read with a category, 0 other objects read.
    std::int32_t getObjectType() const;
    // A copy.
    KeyValues keyValues() const;
    // The content's address on the default service host (whatever host the session uses):
    // ".../v1/documents/<parent id>/<id>/1".
    std::string url() const;

    // Merges the key values into the object's, then saves them; without key values (or an
    // empty map) every key value is removed. Every key is checked first: one that is not a
    // valid XML element name refuses the whole map, reported at once with
    // errorCodes::kInvalidKey, and nothing is changed or saved.
    void updateKeyValues(UpdateKeyValuesDelegatePtr delegate);
    void updateKeyValues(KeyValues keyValues, UpdateKeyValuesDelegatePtr delegate);
    Object updateKeyValues(KeyValues keyValues);
    Object updateKeyValues();
    util::Optional<Object> updateKeyValues(KeyValues keyValues, UpdateKeyValuesError& error);
    util::Optional<Object> updateKeyValues(UpdateKeyValuesError& error);

    // The content into the file `path` immediately followed by the object's name (no
    // separator is added; an empty `path` is the working folder). An existing file stays as
    // it was until the new content is complete, and then keeps its mode (and owner, where the
    // process may set it). The success carries `path` as given. Copies of one handle may
    // download at once to different places: each call keeps its own.
    void download(const std::string& path, DownloadDelegatePtr delegate);
    delegate::DownloadSuccess download(const std::string& path);
    delegate::DownloadSuccess download(const std::string& path,
                                       delegate::ProgressEventFn&& progress);
    util::Optional<delegate::DownloadSuccess> download(const std::string& path,
                                                       DownloadError& error);
    util::Optional<delegate::DownloadSuccess> download(const std::string& path,
                                                       delegate::ProgressEventFn&& progress,
                                                       DownloadError& error);
    // The content into a buffer the caller then owns; the success tells its size in bytes,
    // which length() then tells too. An object longer than `maxSize` is refused on this thread
    // with errorCodes::kPayloadTooLarge, and so is content that arrives longer than it.
    void download(std::size_t maxSize, DownloadBinaryDelegatePtr delegate);
    delegate::DownloadBinarySuccess download(std::size_t maxSize);
    delegate::DownloadBinarySuccess download(std::size_t maxSize,
                                             delegate::ProgressEventFn&& progress);
    util::Optional<delegate::DownloadBinarySuccess> download(std::size_t maxSize,
                                                             DownloadBinaryError& error);
    util::Optional<delegate::DownloadBinarySuccess> download(std::size_t maxSize,
                                                             delegate::ProgressEventFn&& progress,
                                                             DownloadBinaryError& error);
    // One stored stream, as download(path) and to the same file name; a default Stream is
    // the content itself.
    void downloadStream(const std::string& path, Stream stream, DownloadDelegatePtr delegate);
    delegate::DownloadSuccess downloadStream(const std::string& path, Stream stream);
    delegate::DownloadSuccess downloadStream(const std::string& path, Stream stream,
                                             delegate::ProgressEventFn&& progress);
    util::Optional<delegate::DownloadSuccess> downloadStream(const std::string& path,
                                                             Stream stream,
                                                             DownloadError& error);
    util::Optional<delegate::DownloadSuccess> downloadStream(const std::string& path,
                                                             Stream stream,
                                                             delegate::ProgressEventFn&& progress,
                                                             DownloadError& error);
    // The local file at `path` as the content of stream `streamId` of this object. Stream
    // id 0 throws std::invalid_argument ("Invalid stream id") from every form.
    void uploadStream(const std::string& path, StreamId streamId, UploadDelegatePtr delegate);
    Object uploadStream(const std::string& path, StreamId streamId);
    Object uploadStream(const std::string& path, StreamId streamId,
                        delegate::ProgressEventFn&& progress);
    util::Optional<Object> uploadStream(const std::string& path, StreamId streamId,
                                        UploadError& error);
    util::Optional<Object> uploadStream(const std::string& path, StreamId streamId,
                                        delegate::ProgressEventFn&& progress, UploadError& error);
    // The object's stored streams, in the service's order.
    void getStreams(GetStreamsDelegatePtr delegate);
    Streams getStreams();
    util::Optional<std::vector<Stream>> getStreams(GetStreamsError& error);

    // The handle shows the new parent (and the old one) or the new name as soon as the form
    // with a delegate returns.
    void move(ContainerId destination, MoveDelegatePtr delegate);
    Object move(ContainerId destination);
    util::Optional<Object> move(ContainerId destination, MoveError& error);
    void rename(const std::string& name, RenameDelegatePtr delegate);
    Object rename(const std::string& name);
    util::Optional<Object> rename(const std::string& name, RenameError& error);
    void remove(RemoveDelegatePtr delegate);
    delegate::object::RemoveSuccess remove();
    util::Optional<delegate::object::RemoveSuccess> remove(RemoveError& error);
};

}  // namespace vtr

// The values the transfers return hold an Object: complete only now.
#include "vtr/delegate/ChunkTransferred.h"
#include "vtr/delegate/DownloadBinarySuccess.h"
#include "vtr/delegate/DownloadSuccess.h"
