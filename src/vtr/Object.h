#pragma once

#include <memory>
#include <string>

#include "vtr/AclMap.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/Item.h"
#include "vtr/PublishAccess.h"
#include "vtr/PublishVisibility.h"
#include "vtr/delegate/PublishSuccess.h"
#include "vtr/delegate/SharingDelegates.h"
#include "vtr/util/Optional.h"

namespace VTN {
class Object;
}  // namespace VTN

namespace vtr {

// A stored object (document). Reads go to the internal object through vtr::Item. A value
// handle with the rules of vtr::Item.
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
};

}  // namespace vtr
