/*
 * Does the work behind the public object handle, whose overloads reach it through getImpl(). Most
 * operations are a pair: a method ending in Async that reports to a delegate, and one ending in
 * Sync that waits and returns an Optional, with an error pointer in place of the delegate. The
 * inherited base holds the peer as an item, and getVtnObjectPeerPtr() narrows it to an object.
 * Instances have to be owned by a std::shared_ptr, because self() calls shared_from_this().
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vtr/ItemImpl.h"
#include "vtr/Object.h"

namespace vtr {

// The implementation behind an object handle; its peer is an internal object (or none). The
// object's operations are written here, each once in its asynchronous form; the waiting
// forms run it (`error` null: throws on failure). `fnName` is the public overload's
// signature.
class Object::Impl : public Item::Impl {
public:
    using Item::Impl::Impl;
    // With `override` the compiler checks that the base destructor is virtual, which deleting
    // through an Item::Impl pointer depends on.
    ~Impl() override;

    // The internal object; throws std::logic_error when there is none.
    std::shared_ptr<VTN::Object> getVtnObjectPeerPtr() const;

    // Access lists and shares; `fnName` is the public overload's signature, `error` null in
    // the throwing form.
    void setAclAsync(AclMap acl, SetAclDelegatePtr delegate, const char* fnName);
    // Reports through the same delegate type as setAclAsync, so one delegate class can serve both
    // calls.
    void getAclAsync(GetAclDelegatePtr delegate, const char* fnName);
    void shareAsync(UserId userId, std::string description, ShareDelegatePtr delegate,
                    const char* fnName);
    void unShareAsync(ShareId shareId, UnShareDelegatePtr delegate, const char* fnName);
    // A waiting form keeps the argument order of its asynchronous form; only the delegate gives
    // way to `error`.
    util::Optional<AclMap> setAclSync(AclMap acl, SetAclError* error, const char* fnName);
    util::Optional<AclMap> getAclSync(GetAclError* error, const char* fnName);
    util::Optional<delegate::ShareSuccess> shareSync(UserId userId, std::string description,
                                                     ShareError* error, const char* fnName);
    util::Optional<delegate::UnShareSuccess> unShareSync(
        ShareId shareId, delegate::UnShareDelegate::ErrorInfo* error, const char* fnName);

    // Publishing, in the same way.
    void publishAsync(PublishAccess access, PublishVisibility visibility,
                      std::string description, std::string password,
                      PublishDelegatePtr delegate, const char* fnName);
    // Has no waiting counterpart, and neither has unSubscribeAsync, so a caller who must wait has
    // to do it in the delegate.
    void unPublishAsync(UnPublishDelegatePtr delegate, const char* fnName);
    void unSubscribeAsync(UnSubscribeDelegatePtr delegate, const char* fnName);
    util::Optional<delegate::PublishSuccess> publishSync(PublishAccess access,
                                                         PublishVisibility visibility,
                                                         std::string description,
                                                         std::string password,
                                                         PublishError* error,
                                                         const char* fnName);

    // The public forms without key values come here too and pass an empty `keyValues`, so an empty
    // value must not be taken as nothing to do.
    void updateKeyValuesAsync(KeyValues keyValues, UpdateKeyValuesDelegatePtr delegate,
                              const char* fnName);
    util::Optional<Object> updateKeyValuesSync(KeyValues keyValues, UpdateKeyValuesError* error,
                                               const char* fnName);

    void downloadAsync(const std::string& path, DownloadDelegatePtr delegate,
                       const char* fnName);
    // An empty `progress` means that the caller gave no callback. downloadAsync has no such
    // parameter, so progress events have to travel through the delegate that the waiting form
    // supplies.
    util::Optional<delegate::DownloadSuccess> downloadSync(const std::string& path,
                                                           delegate::ProgressEventFn&& progress,
                                                           DownloadError* error,
                                                           const char* fnName);
    // `maxSize` is unsigned, so a caller's -1 turns into the largest std::size_t value and not
    // into an error.
    void downloadBinaryAsync(std::size_t maxSize, DownloadBinaryDelegatePtr delegate,
                             const char* fnName);
    util::Optional<delegate::DownloadBinarySuccess> downloadBinarySync(
        std::size_t maxSize, delegate::ProgressEventFn&& progress, DownloadBinaryError* error,
        const char* fnName);
    void downloadStreamAsync(const std::string& path, Stream stream,
                             DownloadDelegatePtr delegate, const char* fnName);
    util::Optional<delegate::DownloadSuccess> downloadStreamSync(
        const std::string& path, Stream stream, delegate::ProgressEventFn&& progress,
        DownloadError* error, const char* fnName);
    void uploadStreamAsync(const std::string& path, StreamId streamId,
                           UploadDelegatePtr delegate, const char* fnName);
    // Gives an Object on success, as do the key value, move and rename forms, so the public
    // overloads can return a handle directly.
    util::Optional<Object> uploadStreamSync(const std::string& path, StreamId streamId,
                                            delegate::ProgressEventFn&& progress,
                                            UploadError* error, const char* fnName);
    void getStreamsAsync(GetStreamsDelegatePtr delegate, const char* fnName);
    util::Optional<std::vector<Stream>> getStreamsSync(GetStreamsError* error,
                                                      const char* fnName);

    // The destination is named by id alone, so no container handle has to be kept alive during the
    // call.
    void moveAsync(ContainerId destination, MoveDelegatePtr delegate, const char* fnName);
    util::Optional<Object> moveSync(ContainerId destination, MoveError* error,
                                    const char* fnName);
    void renameAsync(const std::string& name, RenameDelegatePtr delegate, const char* fnName);
    util::Optional<Object> renameSync(const std::string& name, RenameError* error,
                                      const char* fnName);
    void removeAsync(RemoveDelegatePtr delegate, const char* fnName);
    // Hands back a success record and not an Object, unlike moveSync and renameSync.
    util::Optional<delegate::object::RemoveSuccess> removeSync(RemoveError* error,
                                                               const char* fnName);

private:
    // This implementation, kept alive by the failure texts that name it.
    std::shared_ptr<const Impl> self() const;
};

}  // namespace vtr
