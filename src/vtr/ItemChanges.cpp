// Changes to stored items: vtr::Container::Impl's and vtr::Object::Impl's move, rename and
// remove, and the object's key values, each written once asynchronously.

#include <ostream>
#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Object.h"
#include "vtr/ContainerImpl.h"
#include "vtr/ObjectImpl.h"
#include "vtr/detail/ItemAdapter.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/TextRefusal.h"

namespace vtr {

namespace {

using detail::ItemAdapter;
using detail::ItemSuccess;

// One row per operation: its delegate and the internal event that is its success.
using ContainerMoveAdapter = ItemAdapter<delegate::container::MoveDelegate, ItemSuccess::ContainerMoved>;
using ContainerRenameAdapter =
    ItemAdapter<delegate::container::RenameDelegate, ItemSuccess::ContainerRenamed>;
using ContainerRemoveAdapter =
    ItemAdapter<delegate::container::RemoveDelegate, ItemSuccess::ContainerRemoved>;
using ObjectMoveAdapter = ItemAdapter<delegate::object::MoveDelegate, ItemSuccess::ObjectMoved>;
using ObjectRenameAdapter = ItemAdapter<delegate::object::RenameDelegate, ItemSuccess::ObjectRenamed>;
using ObjectRemoveAdapter = ItemAdapter<delegate::object::RemoveDelegate, ItemSuccess::ObjectRemoved>;
using KeyValuesAdapter = ItemAdapter<delegate::UpdateKeyValuesDelegate, ItemSuccess::MetadataAdded>;

// Builds the adapter for operations that have no caller's text to check, which are move and
// remove. Rename and the key values use detail::adapterUnlessRefused instead, which can return
// null; this one doesn't, so its callers pass the result on unchecked.
template <typename Adapter, typename DelegatePtr>
std::shared_ptr<Adapter> adapt(DelegatePtr delegate, util::Context::Writer writer,
                               const char* fnName) {
    return std::make_shared<Adapter>(std::move(delegate), util::Context(std::move(writer), fnName));
}

}  // namespace

// --- vtr::Container::Impl -------------------------------------------------------------------
// A refusal of the root comes during the internal call, on this thread: the adapter exists
// before it.

// The container's move writes the destination bare; the object's quotes it.
void Container::Impl::moveAsync(ContainerId destination, MoveDelegatePtr delegate,
                                const char* fnName) {
    // The writer holds self and the destination by value because it can run after this method has
    // returned. It calls nameId() only when the text is written, so the message shows the item's
    // name at that moment, not at the start of the move.
    auto adapter = adapt<ContainerMoveAdapter>(
        std::move(delegate),
        [self = self(), destination](std::ostream& out) {
            // Container docs with id 12 going to 30 gives: Failed to move container 'docs(12)',
            // dstId=30.
            out << "Failed to move container '" << self->nameId() << "', dstId=" << destination;
        },
        fnName);
    getVtnContainerPeerPtr()->move(destination, std::move(adapter));
}

// Runs moveAsync with runSync's waiting delegate in place of a caller's, so both forms share one
// path and one failure text. The error pointer goes to runSync alone; moveAsync never sees it.
util::Optional<Container> Container::Impl::moveSync(ContainerId destination, MoveError* error,
                                                    const char* fnName) {
    return detail::runSync<delegate::container::MoveDelegate>(
        error, [&](auto waiting) { moveAsync(destination, std::move(waiting), fnName); });
}

void Container::Impl::renameAsync(const std::string& name, RenameDelegatePtr delegate,
                                  const char* fnName) {
    // The writer copies name, which is only a reference to the caller's string. The delegate is
    // moved in here, so a refusal has to be reported by this helper: nothing below could still
    // reach the delegate.
    auto adapter = detail::adapterUnlessRefused<ContainerRenameAdapter>(
        std::move(delegate),
        util::Context(
            [self = self(), name](std::ostream& out) {
                out << "Failed to rename container '" << self->nameId() << "', name=\"" << name
                    << '"';
            },
            fnName),
        detail::uncarriedText({{"name", name}}));
    // Null means the name was refused, and the internal rename must not be started.
    if (!adapter) return;
    getVtnContainerPeerPtr()->rename(name, std::move(adapter));
}

// A refused name takes this path too, since renameAsync makes the check; there is no separate
// check for the waiting form.
util::Optional<Container> Container::Impl::renameSync(const std::string& name,
                                                      RenameError* error, const char* fnName) {
    return detail::runSync<delegate::container::RenameDelegate>(
        error, [&](auto waiting) { renameAsync(name, std::move(waiting), fnName); });
}

// Takes nothing from the caller but the delegate, so there is no text to refuse and the adapter is
// always made.
void Container::Impl::removeAsync(RemoveDelegatePtr delegate, const char* fnName) {
    auto adapter = adapt<ContainerRemoveAdapter>(
        std::move(delegate),
        [self = self()](std::ostream& out) {
            out << "Failed to remove container '" << self->nameId() << '\'';
        },
        fnName);
    getVtnContainerPeerPtr()->remove(std::move(adapter));
}

// Success is a RemoveSuccess and not a Container, unlike the waiting forms of move and rename.
util::Optional<delegate::container::RemoveSuccess> Container::Impl::removeSync(
    RemoveError* error, const char* fnName) {
    return detail::runSync<delegate::container::RemoveDelegate>(
        error, [&](auto waiting) { removeAsync(std::move(waiting), fnName); });
}

// --- vtr::Object::Impl ----------------------------------------------------------------------

void Object::Impl::moveAsync(ContainerId destination, MoveDelegatePtr delegate,
                             const char* fnName) {
    auto adapter = adapt<ObjectMoveAdapter>(
        std::move(delegate),
        [self = self(), destination](std::ostream& out) {
            // Object notes with id 7 going to 30 gives: Failed to move object 'notes(7)',
            // dstId="30".
            out << "Failed to move object '" << self->nameId() << "', dstId=\"" << destination
                << '"';
        },
        fnName);
    getVtnObjectPeerPtr()->move(destination, std::move(adapter));
}

util::Optional<Object> Object::Impl::moveSync(ContainerId destination, MoveError* error,
                                              const char* fnName) {
    return detail::runSync<delegate::object::MoveDelegate>(
        error, [&](auto waiting) { moveAsync(destination, std::move(waiting), fnName); });
}

void Object::Impl::renameAsync(const std::string& name, RenameDelegatePtr delegate,
                               const char* fnName) {
    // Same order as the container's rename: check the text, stop on a null adapter, and only then
    // call the internal object. The name is copied into the writer for the same reason.
    auto adapter = detail::adapterUnlessRefused<ObjectRenameAdapter>(
        std::move(delegate),
        util::Context(
            [self = self(), name](std::ostream& out) {
                out << "Failed to rename object '" << self->nameId() << "', name=\"" << name
                    << '"';
            },
            fnName),
        detail::uncarriedText({{"name", name}}));
    if (!adapter) return;
    getVtnObjectPeerPtr()->rename(name, std::move(adapter));
}

util::Optional<Object> Object::Impl::renameSync(const std::string& name, RenameError* error,
                                                const char* fnName) {
    return detail::runSync<delegate::object::RenameDelegate>(
        error, [&](auto waiting) { renameAsync(name, std::move(waiting), fnName); });
}

// The adapter is moved into the internal call, so this method keeps no hold on it; the outcome
// reaches the delegate through the adapter alone.
void Object::Impl::removeAsync(RemoveDelegatePtr delegate, const char* fnName) {
    auto adapter = adapt<ObjectRemoveAdapter>(
        std::move(delegate),
        [self = self()](std::ostream& out) {
            out << "Failed to remove object '" << self->nameId() << '\'';
        },
        fnName);
    getVtnObjectPeerPtr()->remove(std::move(adapter));
}

util::Optional<delegate::object::RemoveSuccess> Object::Impl::removeSync(RemoveError* error,
                                                                         const char* fnName) {
    return detail::runSync<delegate::object::RemoveDelegate>(
        error, [&](auto waiting) { removeAsync(std::move(waiting), fnName); });
}

// An invalid key is reported during the internal call, on this thread, and is the call's one
// report: nothing is saved.
void Object::Impl::updateKeyValuesAsync(KeyValues keyValues, UpdateKeyValuesDelegatePtr delegate,
                                        const char* fnName) {
    // The texts are taken from keyValues here, while the map is still intact; it is moved away in
    // the internal call below, so the check can't be placed after it. The failure text is fixed
    // and names neither the object nor a key, so the writer captures nothing.
    auto adapter = detail::adapterUnlessRefused<KeyValuesAdapter>(
        std::move(delegate),
        util::Context([](std::ostream& out) { out << "Failed to UpdateKeyValues \"\""; }, fnName),
        detail::uncarriedText(detail::keyValueTexts(keyValues)));
    if (!adapter) return;
    // The adapter comes first in this internal call, while move and rename take it last.
    getVtnObjectPeerPtr()->updateKeyValues(std::move(adapter), std::move(keyValues));
}

util::Optional<Object> Object::Impl::updateKeyValuesSync(KeyValues keyValues,
                                                         UpdateKeyValuesError* error,
                                                         const char* fnName) {
    return detail::runSync<delegate::UpdateKeyValuesDelegate>(error, [&](auto waiting) {
        // Moves the map out of the enclosing parameter, which the lambda captured by reference.
        // The lambda may therefore run only once per call: a second run would find the map already
        // moved from.
        updateKeyValuesAsync(std::move(keyValues), std::move(waiting), fnName);
    });
}

}  // namespace vtr
