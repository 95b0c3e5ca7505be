// Access lists and shares of containers and objects: each operation written once
// asynchronously, its synchronous forms through runSync.

#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Object.h"
#include "vtr/ContainerImpl.h"
#include "vtr/ObjectImpl.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/ShareAdapter.h"
#include "vtr/detail/TextRefusal.h"
#include "vtr/util/Context.h"

namespace vtr {

namespace {

using detail::ShareAdapter;
using detail::ShareAnswer;

// The adapter of one operation, with its failure context.
template <typename D>
std::shared_ptr<ShareAdapter<D>> adapter(ShareAnswer awaited, std::shared_ptr<D> delegate,
                                         util::Context::Writer writer, const char* fnName) {
    // D is deduced from the delegate, but it does not always identify the operation: setting and
    // reading an access list both use AclDelegate. The awaited value therefore has to match the
    // internal call the adapter is handed to.
    return std::make_shared<ShareAdapter<D>>(awaited, std::move(delegate),
                                             util::Context(std::move(writer), fnName));
}

// The same for a share, unless its description is refused (see TextRefusal.h): none then.
std::shared_ptr<ShareAdapter<delegate::ShareDelegate>> shareAdapter(
    ShareAnswer awaited, std::shared_ptr<delegate::ShareDelegate> delegate,
    util::Context::Writer writer, const char* fnName, const std::string& description) {
    // The context is built before the check because a refusal needs it too. Delegate and context
    // are lent to the check and moved into the adapter only once the description has passed.
    util::Context context(std::move(writer), fnName);
    if (detail::refused(delegate, context,
                        detail::uncarriedText({{"description", description}}))) {
        // Callers must test for this null before they call the internal item.
        return nullptr;
    }
    return std::make_shared<ShareAdapter<delegate::ShareDelegate>>(awaited, std::move(delegate),
                                                                   std::move(context));
}

}  // namespace

// A container's failure texts hold its implementation and name the container as it is
// named when the text is written.

void Container::Impl::setAclAsync(AclMap acl, SetAclDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    // The entries of the list are not part of the failure text, so the writer captures self alone
    // and the map stays free to be moved below.
    auto answer = adapter(
        ShareAnswer::ContainerAclSet, std::move(delegate),
        [self = self()](std::ostream& out) {
            out << "Failed to set ACL for container '" << self->nameId() << '\'';
        },
        fnName);
    // The internal container takes its own map type, so the public map is converted on the way and
    // used up by it.
    peer->setACL(transformVtrAclMap(std::move(acl)), std::move(answer));
}

void Container::Impl::getAclAsync(GetAclDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    // ContainerAclRead is what separates this from setAclAsync, whose delegate has the same type;
    // the object's forms use their own pair of values.
    auto answer = adapter(
        ShareAnswer::ContainerAclRead, std::move(delegate),
        [self = self()](std::ostream& out) {
            out << "Failed to get ACL for container '" << self->nameId() << '\'';
        },
        fnName);
    peer->getACL(std::move(answer));
}

void Container::Impl::shareAsync(UserId userId, std::string description,
                                 ShareDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    // The description is needed three times: copied into the writer, read by the check, and moved
    // into the internal call at the end. The copy keeps the failure text whole after that move.
    auto answer = shareAdapter(
        ShareAnswer::ContainerShared, std::move(delegate),
        [self = self(), userId, description](std::ostream& out) {
            // With user 7, description draft and a container docs whose id is 42, the text reads:
            // Failed to share toUserGroup=7, description="draft" for container 'docs(42)'.
            out << "Failed to share toUserGroup=" << userId << ", description=\""
                << description << "\" for container '" << self->nameId() << '\'';
        },
        fnName, description);
    // The description was refused, so no share is started.
    if (!answer) return;
    peer->share(userId, std::move(description), std::move(answer));
}

void Container::Impl::unShareAsync(ShareId shareId, UnShareDelegatePtr delegate,
                                   const char* fnName) {
    const std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    // A share is withdrawn by its own id, not by the user it was made for, and no text is sent.
    // The adapter is therefore never null here.
    auto answer = adapter(
        ShareAnswer::ContainerUnShared, std::move(delegate),
        [self = self(), shareId](std::ostream& out) {
            out << "Failed to unshare shareId=" << shareId << " for container '"
                << self->nameId() << '\'';
        },
        fnName);
    peer->unShare(shareId, std::move(answer));
}

util::Optional<AclMap> Container::Impl::setAclSync(AclMap acl, SetAclError* error,
                                                   const char* fnName) {
    // The map is moved into the operation, so the one returned comes back through the waiting
    // delegate and is not the argument handed through. The lambda can run only once for the same
    // reason.
    return detail::runSync<delegate::AclDelegate>(error, [&](auto waiting) {
        setAclAsync(std::move(acl), std::move(waiting), fnName);
    });
}

util::Optional<AclMap> Container::Impl::getAclSync(GetAclError* error, const char* fnName) {
    return detail::runSync<delegate::AclDelegate>(
        error, [&](auto waiting) { getAclAsync(std::move(waiting), fnName); });
}

util::Optional<delegate::ShareSuccess> Container::Impl::shareSync(UserId userId,
                                                                  std::string description,
                                                                  ShareError* error,
                                                                  const char* fnName) {
    // A refused description also ends at the waiting delegate, because shareAsync hands that
    // delegate to the check, so this form needs no test of its own.
    return detail::runSync<delegate::ShareDelegate>(error, [&](auto waiting) {
        shareAsync(userId, std::move(description), std::move(waiting), fnName);
    });
}

util::Optional<delegate::UnShareSuccess> Container::Impl::unShareSync(ShareId shareId,
                                                                      UnShareError* error,
                                                                      const char* fnName) {
    return detail::runSync<delegate::UnShareDelegate>(
        error, [&](auto waiting) { unShareAsync(shareId, std::move(waiting), fnName); });
}

// An object's failure texts are fixed, apart from the share's arguments.

void Object::Impl::setAclAsync(AclMap acl, SetAclDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Object> peer = getVtnObjectPeerPtr();
    // The writer captures nothing, so unlike the container's it does not keep this implementation
    // alive while the answer is pending.
    auto answer = adapter(
        ShareAnswer::ObjectAclSet, std::move(delegate),
        [](std::ostream& out) { out << "Failed to set ACL \"\""; }, fnName);
    peer->setACL(transformVtrAclMap(std::move(acl)), std::move(answer));
}

void Object::Impl::getAclAsync(GetAclDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Object> peer = getVtnObjectPeerPtr();
    auto answer = adapter(
        ShareAnswer::ObjectAclRead, std::move(delegate),
        [](std::ostream& out) { out << "Failed to get ACL\"\""; }, fnName);
    peer->getACL(std::move(answer));
}

void Object::Impl::shareAsync(UserId userId, std::string description, ShareDelegatePtr delegate,
                              const char* fnName) {
    const std::shared_ptr<VTN::Object> peer = getVtnObjectPeerPtr();
    // User and description are copied into the writer, but not self: the text does not name the
    // object, so it needs nothing from the implementation.
    auto answer = shareAdapter(
        ShareAnswer::ObjectShared, std::move(delegate),
        [userId, description](std::ostream& out) {
            // With user 7 and description draft the text reads: Failed to share object to user
            // group="7 with description= draft". One pair of quotes spans both values.
            out << "Failed to share object to user group=\"" << userId
                << " with description= " << description << '"';
        },
        fnName, description);
    // As for the container, null means a refused description, and the internal object is left
    // uncalled.
    if (!answer) return;
    peer->share(userId, std::move(description), std::move(answer));
}

void Object::Impl::unShareAsync(ShareId shareId, UnShareDelegatePtr delegate,
                                const char* fnName) {
    const std::shared_ptr<VTN::Object> peer = getVtnObjectPeerPtr();
    // The share's id goes to the internal call only; the failure text is the same whichever share
    // is withdrawn.
    auto answer = adapter(
        ShareAnswer::ObjectUnShared, std::move(delegate),
        [](std::ostream& out) { out << "Failed to Unshare object =\"\""; }, fnName);
    peer->unShare(shareId, std::move(answer));
}

util::Optional<AclMap> Object::Impl::setAclSync(AclMap acl, SetAclError* error,
                                                const char* fnName) {
    // The lambda borrows acl and fnName by reference, so it must run within this call; the move
    // leaves acl unusable for a second start.
    return detail::runSync<delegate::AclDelegate>(error, [&](auto waiting) {
        setAclAsync(std::move(acl), std::move(waiting), fnName);
    });
}

util::Optional<AclMap> Object::Impl::getAclSync(GetAclError* error, const char* fnName) {
    return detail::runSync<delegate::AclDelegate>(
        error, [&](auto waiting) { getAclAsync(std::move(waiting), fnName); });
}

util::Optional<delegate::ShareSuccess> Object::Impl::shareSync(UserId userId,
                                                               std::string description,
                                                               ShareError* error,
                                                               const char* fnName) {
    return detail::runSync<delegate::ShareDelegate>(error, [&](auto waiting) {
        shareAsync(userId, std::move(description), std::move(waiting), fnName);
    });
}

util::Optional<delegate::UnShareSuccess> Object::Impl::unShareSync(
    ShareId shareId, delegate::UnShareDelegate::ErrorInfo* error, const char* fnName) {
    // The error type is spelled through the delegate named in runSync, so the two must change
    // together. The share's id is passed by value and nothing but the waiting delegate is moved.
    return detail::runSync<delegate::UnShareDelegate>(
        error, [&](auto waiting) { unShareAsync(shareId, std::move(waiting), fnName); });
}

}  // namespace vtr
