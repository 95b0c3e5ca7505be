#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vtr/Container.h"
#include "vtr/ItemImpl.h"
#include "vtr/QueryAsyncRetType.h"

namespace vtr {

// The implementation behind a container handle; its peer is an internal container (or none).
// The container's operations are written here, each once in its asynchronous form.
class Container::Impl : public Item::Impl {
public:
    using Item::Impl::Impl;
    ~Impl() override;

    // The internal container; throws std::logic_error when there is none.
    std::shared_ptr<VTN::Container> getVtnContainerPeerPtr() const;

    // The lookups, each written once asynchronously; `fnName` is the public overload's.
    template <typename DelegatePtr>
    typename QueryAsyncRetType<DelegatePtr, false>::Type queryAsync(DelegatePtr delegate,
                                                                    const char* fnName);
    template <typename DelegatePtr>
    typename QueryAsyncRetType<DelegatePtr, false>::Type queryAsync(Filter filter,
                                                                    DelegatePtr delegate,
                                                                    const char* fnName);
    QueryChain queryWithPathAsync(std::string relativePath, delegate::QueryDelegatePtr delegate,
                                  const char* fnName);
    QueryResult searchAsync(std::string tags, delegate::QueryDelegatePtr delegate,
                            const char* fnName);
    QueryResult searchAsync(Filter filter, delegate::QueryDelegatePtr delegate,
                            const char* fnName);
    // `error` null: throws on failure.
    util::Optional<QueryResult> queryWithPathSync(std::string relativePath, QueryError* error,
                                                  const char* fnName);
    util::Optional<QueryResult> searchSync(std::string tags, QueryError* error,
                                           const char* fnName);
    util::Optional<QueryResult> searchSync(Filter filter, QueryError* error, const char* fnName);

    // Access lists and shares; `fnName` is the public overload's signature, `error` null in
    // the throwing form.
    void setAclAsync(AclMap acl, SetAclDelegatePtr delegate, const char* fnName);
    void getAclAsync(GetAclDelegatePtr delegate, const char* fnName);
    void shareAsync(UserId userId, std::string description, ShareDelegatePtr delegate,
                    const char* fnName);
    void unShareAsync(ShareId shareId, UnShareDelegatePtr delegate, const char* fnName);
    util::Optional<AclMap> setAclSync(AclMap acl, SetAclError* error, const char* fnName);
    util::Optional<AclMap> getAclSync(GetAclError* error, const char* fnName);
    util::Optional<delegate::ShareSuccess> shareSync(UserId userId, std::string description,
                                                     ShareError* error, const char* fnName);
    util::Optional<delegate::UnShareSuccess> unShareSync(ShareId shareId, UnShareError* error,
                                                         const char* fnName);

    // Publishing, in the same way.
    void publishAsync(PublishAccess access, PublishVisibility visibility,
                      std::string description, std::string password,
                      PublishDelegatePtr delegate, const char* fnName);
    void unPublishAsync(UnPublishDelegatePtr delegate, const char* fnName);
    void unSubscribeAsync(UnSubscribeDelegatePtr delegate, const char* fnName);
    util::Optional<delegate::PublishSuccess> publishSync(PublishAccess access,
                                                         PublishVisibility visibility,
                                                         std::string description,
                                                         std::string password,
                                                         PublishError* error,
                                                         const char* fnName);
    util::Optional<delegate::UnPublishSuccess> unPublishSync(UnPublishError* error,
                                                             const char* fnName);
    util::Optional<delegate::UnSubscribeSuccess> unSubscribeSync(UnSubscribeError* error,
                                                                 const char* fnName);

    // Creation, uploads, move, rename and removal, each written once asynchronously; the
    // waiting forms run it (`error` null: throws on failure). `fnName` is the public
    // overload's signature.
    Container createContainerAsync(const std::string& name, CreateContainerDelegatePtr delegate,
                                   const char* fnName);
    util::Optional<Container> createContainerSync(const std::string& name,
                                                  CreateContainerError* error,
                                                  const char* fnName);
    Object createObjectAsync(std::string name, KeyValues keyValues,
                             CreateObjectDelegatePtr delegate, const char* fnName);
    util::Optional<Object> createObjectSync(std::string name, KeyValues keyValues,
                                            CreateObjectError* error, const char* fnName);
    // A null `name`: the file is `path` alone, split at its last '/'.
    Object uploadFileAsync(const std::string* name, const std::string& path,
                           UploadDelegatePtr delegate, const char* fnName);
    Object uploadMemAsync(const std::string& name, std::uint64_t size, const char* data,
                          UploadDelegatePtr delegate, const char* fnName);
    util::Optional<Object> uploadFileSync(const std::string* name, const std::string& path,
                                          delegate::ProgressEventFn&& progress,
                                          UploadError* error, const char* fnName);
    util::Optional<Object> uploadMemSync(const std::string& name, std::uint64_t size,
                                         const char* data, delegate::ProgressEventFn&& progress,
                                         UploadError* error, const char* fnName);
    void moveAsync(ContainerId destination, MoveDelegatePtr delegate, const char* fnName);
    util::Optional<Container> moveSync(ContainerId destination, MoveError* error,
                                       const char* fnName);
    void renameAsync(const std::string& name, RenameDelegatePtr delegate, const char* fnName);
    util::Optional<Container> renameSync(const std::string& name, RenameError* error,
                                         const char* fnName);
    void removeAsync(RemoveDelegatePtr delegate, const char* fnName);
    util::Optional<delegate::container::RemoveSuccess> removeSync(RemoveError* error,
                                                                  const char* fnName);

private:
    // This implementation, kept alive by the failure texts that name it.
    std::shared_ptr<const Impl> self() const;
};

}  // namespace vtr
