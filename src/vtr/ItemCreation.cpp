// The creation of items in a container: vtr::Container::Impl's createContainer and
// createObject, each written once asynchronously.

#include <ostream>
#include <utility>
#include <vector>

#include "internal/model/Container.h"
#include "internal/model/Object.h"
#include "vtr/ContainerImpl.h"
#include "vtr/detail/ItemAdapter.h"
#include "vtr/detail/RunSync.h"
#include "vtr/detail/TextRefusal.h"

namespace vtr {

namespace {

using detail::ItemAdapter;
using detail::ItemSuccess;

using CreateContainerAdapter =
    ItemAdapter<delegate::CreateContainerDelegate, ItemSuccess::ContainerAdded>;
using CreateObjectAdapter = ItemAdapter<delegate::CreateObjectDelegate, ItemSuccess::ObjectAdded>;

}  // namespace

// The adapter exists before the internal call, so that a failure reported during the call
// reaches the delegate before this returns. The handle returned is the provisional one.
Container Container::Impl::createContainerAsync(const std::string& name,
                                                CreateContainerDelegatePtr delegate,
                                                const char* fnName) {
    util::Context context(
        [self = self(), name](std::ostream& out) {
            out << "Failed to create container named\"" << name << "\" in container '"
                << self->nameId() << '\'';
        },
        fnName);
    if (detail::refused(delegate, context, detail::uncarriedText({{"name", name}}))) {
        return Container(DefaultCtor{});
    }
    auto adapter = std::make_shared<CreateContainerAdapter>(std::move(delegate), std::move(context));
    return Container(getVtnContainerPeerPtr()->create(name, std::move(adapter)));
}

// The value is the container the confirmation carries, never the provisional handle.
util::Optional<Container> Container::Impl::createContainerSync(const std::string& name,
                                                               CreateContainerError* error,
                                                               const char* fnName) {
    return detail::runSync<delegate::CreateContainerDelegate>(error, [&](auto waiting) {
        createContainerAsync(name, std::move(waiting), fnName);
    });
}

// The key values never appear in the failure text.
Object Container::Impl::createObjectAsync(std::string name, KeyValues keyValues,
                                          CreateObjectDelegatePtr delegate, const char* fnName) {
    util::Context context(
        [self = self(), name](std::ostream& out) {
            out << "Failed to create Object in container '" << self->nameId() << "', name=\""
                << name << '"';
        },
        fnName);
    std::vector<detail::CallText> texts = detail::keyValueTexts(keyValues);
    texts.insert(texts.begin(), {"name", name});
    if (detail::refused(delegate, context, detail::uncarriedText(texts))) {
        return Object(DefaultCtor{});
    }
    auto adapter = std::make_shared<CreateObjectAdapter>(std::move(delegate), std::move(context));
    // A key that is not a valid XML element name is refused with std::invalid_argument.
    return Object(detail::startOrAbandon(*adapter, [&] {
        return getVtnContainerPeerPtr()->createObject(std::move(name), adapter,
                                                      std::move(keyValues));
    }));
}

util::Optional<Object> Container::Impl::createObjectSync(std::string name, KeyValues keyValues,
                                                         CreateObjectError* error,
                                                         const char* fnName) {
    return detail::runSync<delegate::CreateObjectDelegate>(error, [&](auto waiting) {
        createObjectAsync(std::move(name), std::move(keyValues), std::move(waiting), fnName);
    });
}

}  // namespace vtr
