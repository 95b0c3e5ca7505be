#include "vtr/Container.h"

#include <utility>

#include "internal/Container.h"
#include "internal/Vantrel.h"
#include "vtr/ContainerImpl.h"

namespace vtr {

namespace {

// Access lists and shares, numbered as they are declared.
constexpr const char* kSharing[12] = {
    "void vtr::Container::setAcl(vtr::AclMap, vtr::Container::SetAclDelegatePtr)",
    "vtr::delegate::AclDelegate::Success vtr::Container::setAcl(vtr::AclMap)",
    "vtr::util::Optional<vtr::AclMap> vtr::Container::setAcl(vtr::AclMap, "
    "vtr::Container::SetAclError&)",
    "void vtr::Container::getAcl(vtr::Container::GetAclDelegatePtr)",
    "vtr::delegate::AclDelegate::Success vtr::Container::getAcl()",
    "vtr::util::Optional<vtr::AclMap> vtr::Container::getAcl(vtr::Container::GetAclError&)",
    "void vtr::Container::share(vtr::UserId, std::string, vtr::Container::ShareDelegatePtr)",
    "vtr::delegate::ShareDelegate::Success vtr::Container::share(vtr::UserId, std::string)",
    "vtr::util::Optional<vtr::delegate::ShareSuccess> vtr::Container::share(vtr::UserId, "
    "std::string, vtr::Container::ShareError&)",
    "void vtr::Container::unShare(vtr::ShareId, vtr::Container::UnShareDelegatePtr)",
    "vtr::delegate::UnShareDelegate::Success vtr::Container::unShare(vtr::ShareId)",
    "vtr::util::Optional<vtr::delegate::UnShareSuccess> vtr::Container::unShare(vtr::ShareId, "
    "vtr::Container::UnShareError&)",
};

// Publishing, numbered as declared.
constexpr const char* kPublishing[9] = {
    "void vtr::Container::publish(vtr::PublishAccess, vtr::PublishVisibility, std::string, "
    "std::string, vtr::Container::PublishDelegatePtr)",
    "vtr::delegate::PublishSuccess vtr::Container::publish(vtr::PublishAccess, "
    "vtr::PublishVisibility, std::string, std::string)",
    "vtr::util::Optional<vtr::delegate::PublishSuccess> vtr::Container::publish("
    "vtr::PublishAccess, vtr::PublishVisibility, std::string, std::string, "
    "vtr::Container::PublishError&)",
    "void vtr::Container::unPublish(vtr::Container::UnPublishDelegatePtr)",
    "vtr::delegate::UnPublishSuccess vtr::Container::unPublish()",
    "vtr::util::Optional<vtr::delegate::UnPublishSuccess> vtr::Container::unPublish("
    "vtr::Container::UnPublishError&)",
    "void vtr::Container::unSubscribe(vtr::Container::UnSubscribeDelegatePtr)",
    "vtr::delegate::UnSubscribeSuccess vtr::Container::unSubscribe()",
    "vtr::util::Optional<vtr::delegate::UnSubscribeSuccess> vtr::Container::unSubscribe("
    "vtr::Container::UnSubscribeError&)",
};

}  // namespace

Container::Impl::~Impl() = default;

std::shared_ptr<VTN::Container> Container::Impl::getVtnContainerPeerPtr() const {
    return VTN::Vantrel::castContainer(peerPtr());
}

Container::Container(DefaultCtor) : Item(DefaultCtor{}) {}

Container::Container(std::shared_ptr<VTN::Container> container)
    : Item(std::static_pointer_cast<Item::Impl>(
          std::make_shared<Impl>(std::shared_ptr<VTN::Item>(std::move(container))))) {}

Container::Impl& Container::getImpl() const { return castImpl<Impl>(); }

std::shared_ptr<VTN::Container> Container::getVtnPeerPtr() const {
    return getImpl().getVtnContainerPeerPtr();
}

void Container::setAcl(AclMap acl, SetAclDelegatePtr d) {
    getImpl().setAclAsync(std::move(acl), std::move(d), kSharing[0]);
}

delegate::AclDelegate::Success Container::setAcl(AclMap acl) {
    return getImpl().setAclSync(std::move(acl), nullptr, kSharing[1]).value();
}

util::Optional<AclMap> Container::setAcl(AclMap acl, SetAclError& error) {
    return getImpl().setAclSync(std::move(acl), &error, kSharing[2]);
}

void Container::getAcl(GetAclDelegatePtr d) { getImpl().getAclAsync(std::move(d), kSharing[3]); }

delegate::AclDelegate::Success Container::getAcl() {
    return getImpl().getAclSync(nullptr, kSharing[4]).value();
}

util::Optional<AclMap> Container::getAcl(GetAclError& error) {
    return getImpl().getAclSync(&error, kSharing[5]);
}

void Container::share(UserId u, std::string text, ShareDelegatePtr d) {
    getImpl().shareAsync(u, std::move(text), std::move(d), kSharing[6]);
}

delegate::ShareDelegate::Success Container::share(UserId u, std::string text) {
    return getImpl().shareSync(u, std::move(text), nullptr, kSharing[7]).value();
}

util::Optional<delegate::ShareSuccess> Container::share(UserId u, std::string text,
                                                        ShareError& error) {
    return getImpl().shareSync(u, std::move(text), &error, kSharing[8]);
}

void Container::unShare(ShareId s, UnShareDelegatePtr d) {
    getImpl().unShareAsync(s, std::move(d), kSharing[9]);
}

delegate::UnShareDelegate::Success Container::unShare(ShareId s) {
    return getImpl().unShareSync(s, nullptr, kSharing[10]).value();
}

util::Optional<delegate::UnShareSuccess> Container::unShare(ShareId s, UnShareError& error) {
    return getImpl().unShareSync(s, &error, kSharing[11]);
}

void Container::publish(PublishAccess a, PublishVisibility v, std::string text,
                        std::string password, PublishDelegatePtr d) {
    getImpl().publishAsync(a, v, std::move(text), std::move(password), std::move(d),
                           kPublishing[0]);
}

delegate::PublishSuccess Container::publish(PublishAccess a, PublishVisibility v,
                                            std::string text, std::string password) {
    return getImpl()
        .publishSync(a, v, std::move(text), std::move(password), nullptr, kPublishing[1])
        .value();
}

util::Optional<delegate::PublishSuccess> Container::publish(PublishAccess a, PublishVisibility v,
                                                            std::string text,
                                                            std::string password,
                                                            PublishError& error) {
    return getImpl().publishSync(a, v, std::move(text), std::move(password), &error,
                                 kPublishing[2]);
}

void Container::unPublish(UnPublishDelegatePtr d) {
    getImpl().unPublishAsync(std::move(d), kPublishing[3]);
}

delegate::UnPublishSuccess Container::unPublish() {
    return getImpl().unPublishSync(nullptr, kPublishing[4]).value();
}

util::Optional<delegate::UnPublishSuccess> Container::unPublish(UnPublishError& error) {
    return getImpl().unPublishSync(&error, kPublishing[5]);
}

void Container::unSubscribe(UnSubscribeDelegatePtr d) {
    getImpl().unSubscribeAsync(std::move(d), kPublishing[6]);
}

delegate::UnSubscribeSuccess Container::unSubscribe() {
    return getImpl().unSubscribeSync(nullptr, kPublishing[7]).value();
}

util::Optional<delegate::UnSubscribeSuccess> Container::unSubscribe(UnSubscribeError& error) {
    return getImpl().unSubscribeSync(&error, kPublishing[8]);
}

}  // namespace vtr
