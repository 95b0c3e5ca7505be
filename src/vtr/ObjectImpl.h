#pragma once

#include <memory>
#include <string>

#include "vtr/ItemImpl.h"
#include "vtr/Object.h"

namespace vtr {

// The implementation behind an object handle; its peer is an internal object (or none). The
// object's operations are written here, each once in its asynchronous form.
class Object::Impl : public Item::Impl {
public:
    using Item::Impl::Impl;
    ~Impl() override;

    // The internal object; throws std::logic_error when there is none.
    std::shared_ptr<VTN::Object> getVtnObjectPeerPtr() const;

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
    util::Optional<delegate::UnShareSuccess> unShareSync(
        ShareId shareId, delegate::UnShareDelegate::ErrorInfo* error, const char* fnName);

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
};

}  // namespace vtr
