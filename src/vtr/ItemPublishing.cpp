// Publishing containers and objects, withdrawing publications and cancelling subscriptions:
// each operation written once asynchronously, its synchronous forms through runSync.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Object.h"
#include "vtr/ContainerImpl.h"
#include "vtr/ObjectImpl.h"
#include "vtr/detail/PublishAdapter.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/SubscribeAdapter.h"
#include "vtr/detail/TextRefusal.h"
#include "vtr/util/Context.h"

namespace vtr {

namespace {

using detail::PublishAdapter;
using detail::SubscribeAdapter;

// Adapter has to be named at the call, because no argument gives it, while DelegatePtr is deduced.
// No text is checked on this path, so the result is never null and callers pass it on without a
// test.
template <typename Adapter, typename DelegatePtr>
std::shared_ptr<Adapter> adapter(DelegatePtr delegate, util::Context::Writer writer,
                                 const char* fnName) {
    return std::make_shared<Adapter>(std::move(delegate),
                                     util::Context(std::move(writer), fnName));
}

// The publication's adapter, unless its texts are refused (see TextRefusal.h): none then.
std::shared_ptr<PublishAdapter<delegate::PublishDelegate>> publishAdapter(
    std::shared_ptr<delegate::PublishDelegate> delegate, util::Context::Writer writer,
    const char* fnName,
    const std::string& description, const std::string& password) {
    // Both texts are checked under their own names before an adapter is handed back. They arrive
    // by const reference and stay intact, so publishAsync can still move them into the internal
    // call afterwards.
    return detail::adapterUnlessRefused<PublishAdapter<delegate::PublishDelegate>>(
        std::move(delegate), util::Context(std::move(writer), fnName),
        detail::uncarriedText({{"description", description}, {"password", password}}));
}

// Access and visibility travel as the numbers they are, also outside the named values.
std::uint32_t number(PublishAccess access) { return static_cast<std::uint32_t>(access); }
// The enum's type picks the overload, but both give a plain std::uint32_t. From there on the
// compiler cannot tell access from visibility, so the order in the internal publish call must be
// kept by hand: access first, then visibility.
std::uint32_t number(PublishVisibility visibility) {
    return static_cast<std::uint32_t>(visibility);
}

}  // namespace

// Failure texts name the item as it is named when the text is written, never the password.

void Container::Impl::publishAsync(PublishAccess access, PublishVisibility visibility,
                                   std::string description, std::string password,
                                   PublishDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    // The writer holds its own copy of the description, since the parameter is moved into the
    // internal call below while the text may be written later. The password is passed for the
    // check alone and is not captured. The captured self keeps this implementation alive for
    // nameId() as long as the writer exists.
    auto answer = publishAdapter(
        std::move(delegate),
        [self = self(), access, visibility, description](std::ostream& out) {
            // With access 1, visibility 2, description x and a container docs whose id is 42, the
            // text reads: Failed to publish security=1, privacy=2, description="x" for container
            // 'docs(42)'.
            out << "Failed to publish security=" << number(access)
                << ", privacy=" << number(visibility) << ", description=\"" << description
                << "\" for container '" << self->nameId() << '\'';
        },
        fnName, description, password);
    // A null adapter means that one of the texts was refused, so the internal container is not
    // called at all.
    if (!answer) return;
    peer->publish(number(access), number(visibility), std::move(description),
                  std::move(password), std::move(answer));
}

void Container::Impl::unPublishAsync(UnPublishDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    // Withdrawing a publication sends no text, so this takes the unchecked adapter and needs no
    // null test. The adapter template is the one publishing uses; the delegate type sets the two
    // operations apart.
    auto answer = adapter<PublishAdapter<delegate::UnPublishDelegate>>(
        std::move(delegate),
        [self = self()](std::ostream& out) {
            out << "Failed to unpublish for container '" << self->nameId() << '\'';
        },
        fnName);
    peer->unpublish(std::move(answer));
}

void Container::Impl::unSubscribeAsync(UnSubscribeDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    auto answer = adapter<SubscribeAdapter>(
        std::move(delegate),
        [self = self()](std::ostream& out) {
            out << "Failed to unsubscribe for container '" << self->nameId() << '\'';
        },
        fnName);
    peer->unsubscribe(std::move(answer));
}

util::Optional<delegate::PublishSuccess> Container::Impl::publishSync(
    PublishAccess access, PublishVisibility visibility, std::string description,
    std::string password, PublishError* error, const char* fnName) {
    // The lambda refers to this call's parameters and moves the strings out of them, so it can
    // start the operation only once and must run before this function returns.
    return detail::runSync<delegate::PublishDelegate>(error, [&](auto waiting) {
        publishAsync(access, visibility, std::move(description), std::move(password),
                     std::move(waiting), fnName);
    });
}

util::Optional<delegate::UnPublishSuccess> Container::Impl::unPublishSync(UnPublishError* error,
                                                                          const char* fnName) {
    // The waiting delegate takes the place of a caller's own, so this form shares the adapter and
    // the failure text of unPublishAsync. Only fnName differs, as each public entry passes its own
    // down.
    return detail::runSync<delegate::UnPublishDelegate>(
        error, [&](auto waiting) { unPublishAsync(std::move(waiting), fnName); });
}

util::Optional<delegate::UnSubscribeSuccess> Container::Impl::unSubscribeSync(
    UnSubscribeError* error, const char* fnName) {
    return detail::runSync<delegate::UnSubscribeDelegate>(
        error, [&](auto waiting) { unSubscribeAsync(std::move(waiting), fnName); });
}

void Object::Impl::publishAsync(PublishAccess access, PublishVisibility visibility,
                                std::string description, std::string password,
                                PublishDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Object> peer = getVtnObjectPeerPtr();
    // Here shared_from_this() yields the Item::Impl base, which is enough for nameId(), and it
    // requires that a shared_ptr already owns this object. The text leaves out access, visibility
    // and description, so nothing but self is captured; both strings are still checked.
    auto answer = publishAdapter(
        std::move(delegate),
        [self = shared_from_this()](std::ostream& out) {
            out << "Failed to Publish object =\"" << self->nameId() << '"';
        },
        fnName, description, password);
    if (!answer) return;
    // The strings are moved only now, after the check has read them; moving them earlier would
    // have it look at emptied values.
    peer->publish(number(access), number(visibility), std::move(description),
                  std::move(password), std::move(answer));
}

void Object::Impl::unPublishAsync(UnPublishDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Object> peer = getVtnObjectPeerPtr();
    auto answer = adapter<PublishAdapter<delegate::UnPublishDelegate>>(
        std::move(delegate),
        [self = shared_from_this()](std::ostream& out) {
            out << "Failed to Unpublish object =\"" << self->nameId() << '"';
        },
        fnName);
    peer->unpublish(std::move(answer));
}

void Object::Impl::unSubscribeAsync(UnSubscribeDelegatePtr delegate, const char* fnName) {
    const std::shared_ptr<VTN::Object> peer = getVtnObjectPeerPtr();
    // The writer's self travels inside the adapter, so the object's implementation outlives this
    // call for as long as the internal object holds on to the adapter.
    auto answer = adapter<SubscribeAdapter>(
        std::move(delegate),
        [self = shared_from_this()](std::ostream& out) {
            out << "Failed to Unsubscribe object =\"" << self->nameId() << '"';
        },
        fnName);
    peer->unsubscribe(std::move(answer));
}

util::Optional<delegate::PublishSuccess> Object::Impl::publishSync(
    PublishAccess access, PublishVisibility visibility, std::string description,
    std::string password, PublishError* error, const char* fnName) {
    return detail::runSync<delegate::PublishDelegate>(error, [&](auto waiting) {
        publishAsync(access, visibility, std::move(description), std::move(password),
                     std::move(waiting), fnName);
    });
}

}  // namespace vtr
