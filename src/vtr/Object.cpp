#include "vtr/Object.h"

#include <utility>

#include "internal/Object.h"
#include "internal/Vantrel.h"
#include "vtr/ObjectImpl.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

namespace {

// Access lists and shares, numbered as they are declared.
constexpr const char* kSharing[12] = {
    "void vtr::Object::setAcl(vtr::AclMap, vtr::Object::SetAclDelegatePtr)",
    "vtr::AclMap vtr::Object::setAcl(vtr::AclMap)",
    "vtr::util::Optional<vtr::AclMap> vtr::Object::setAcl(vtr::AclMap, "
    "vtr::Object::SetAclError&)",
    "void vtr::Object::getAcl(vtr::Object::GetAclDelegatePtr)",
    "vtr::AclMap vtr::Object::getAcl()",
    "vtr::util::Optional<vtr::AclMap> vtr::Object::getAcl(vtr::Object::GetAclError&)",
    "void vtr::Object::share(vtr::UserId, std::string, vtr::Object::ShareDelegatePtr)",
    "vtr::delegate::ShareSuccess vtr::Object::share(vtr::UserId, std::string)",
    "vtr::util::Optional<vtr::delegate::ShareSuccess> vtr::Object::share(vtr::UserId, "
    "std::string, vtr::Object::ShareError&)",
    "void vtr::Object::unShare(vtr::ShareId, vtr::Object::UnShareDelegatePtr)",
    "vtr::delegate::UnShareSuccess vtr::Object::unShare(vtr::ShareId)",
    "vtr::util::Optional<vtr::delegate::UnShareSuccess> vtr::Object::unShare(vtr::ShareId, "
    "vtr::delegate::UnShareDelegate::ErrorInfo&)",
};

// Publishing, numbered as declared.
constexpr const char* kPublishing[5] = {
    "void vtr::Object::publish(vtr::PublishAccess, vtr::PublishVisibility, std::string, "
    "std::string, vtr::Object::PublishDelegatePtr)",
    "vtr::delegate::PublishSuccess vtr::Object::publish(vtr::PublishAccess, "
    "vtr::PublishVisibility, std::string, std::string)",
    "vtr::util::Optional<vtr::delegate::PublishSuccess> vtr::Object::publish("
    "vtr::PublishAccess, vtr::PublishVisibility, std::string, std::string, "
    "vtr::Object::PublishError&)",
    "void vtr::Object::unPublish(vtr::Object::UnPublishDelegatePtr)",
    "void vtr::Object::unSubscribe(vtr::Object::UnSubscribeDelegatePtr)",
};

}  // namespace

Object::Impl::~Impl() = default;

std::shared_ptr<VTN::Object> Object::Impl::getVtnObjectPeerPtr() const {
    return VTN::Vantrel::castObject(peerPtr());
}

Object::Object(DefaultCtor) : Item(DefaultCtor{}) {}

Object::Object(std::shared_ptr<VTN::Object> object)
    : Item(std::static_pointer_cast<Item::Impl>(
          std::make_shared<Impl>(std::shared_ptr<VTN::Item>(std::move(object))))) {}

Object::Impl& Object::getImpl() const { return castImpl<Impl>(); }

VTN::Object& Object::getVtnPeer() const {
    const std::shared_ptr<VTN::Object> object = getImpl().getVtnObjectPeerPtr();
    detail::requireHandle(static_cast<bool>(object), "vtr::Object", "*this");
    // The implementation holds the same object, so the reference outlives `object`.
    return *object;
}

void Object::setAcl(AclMap acl, SetAclDelegatePtr d) {
    getImpl().setAclAsync(std::move(acl), std::move(d), kSharing[0]);
}

AclMap Object::setAcl(AclMap acl) {
    return getImpl().setAclSync(std::move(acl), nullptr, kSharing[1]).value();
}

util::Optional<AclMap> Object::setAcl(AclMap acl, SetAclError& error) {
    return getImpl().setAclSync(std::move(acl), &error, kSharing[2]);
}

void Object::getAcl(GetAclDelegatePtr d) { getImpl().getAclAsync(std::move(d), kSharing[3]); }

AclMap Object::getAcl() { return getImpl().getAclSync(nullptr, kSharing[4]).value(); }

util::Optional<AclMap> Object::getAcl(GetAclError& error) {
    return getImpl().getAclSync(&error, kSharing[5]);
}

void Object::share(UserId u, std::string text, ShareDelegatePtr d) {
    getImpl().shareAsync(u, std::move(text), std::move(d), kSharing[6]);
}

delegate::ShareSuccess Object::share(UserId u, std::string text) {
    return getImpl().shareSync(u, std::move(text), nullptr, kSharing[7]).value();
}

util::Optional<delegate::ShareSuccess> Object::share(UserId u, std::string text,
                                                     ShareError& error) {
    return getImpl().shareSync(u, std::move(text), &error, kSharing[8]);
}

void Object::unShare(ShareId s, UnShareDelegatePtr d) {
    getImpl().unShareAsync(s, std::move(d), kSharing[9]);
}

delegate::UnShareSuccess Object::unShare(ShareId s) {
    return getImpl().unShareSync(s, nullptr, kSharing[10]).value();
}

util::Optional<delegate::UnShareSuccess> Object::unShare(
    ShareId s, delegate::UnShareDelegate::ErrorInfo& error) {
    return getImpl().unShareSync(s, &error, kSharing[11]);
}

void Object::publish(PublishAccess a, PublishVisibility v, std::string text,
                     std::string password, PublishDelegatePtr d) {
    getImpl().publishAsync(a, v, std::move(text), std::move(password), std::move(d),
                           kPublishing[0]);
}

delegate::PublishSuccess Object::publish(PublishAccess a, PublishVisibility v, std::string text,
                                         std::string password) {
    return getImpl()
        .publishSync(a, v, std::move(text), std::move(password), nullptr, kPublishing[1])
        .value();
}

util::Optional<delegate::PublishSuccess> Object::publish(PublishAccess a, PublishVisibility v,
                                                         std::string text,
                                                         std::string password,
                                                         PublishError& error) {
    return getImpl().publishSync(a, v, std::move(text), std::move(password), &error,
                                 kPublishing[2]);
}

void Object::unPublish(UnPublishDelegatePtr d) {
    getImpl().unPublishAsync(std::move(d), kPublishing[3]);
}

void Object::unSubscribe(UnSubscribeDelegatePtr d) {
    getImpl().unSubscribeAsync(std::move(d), kPublishing[4]);
}

}  // namespace vtr
