#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/model/Container.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Object.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Stream.h"
#include "vtr/delegate/Error.h"
#include "vtr/detail/AdapterCore.h"

namespace vtr::detail {

// The internal event that is an item operation's success. Every other event of the internal
// protocol, success or not, is ignored by that operation's adapter.
enum class ItemSuccess {
    ContainerAdded,
    ObjectAdded,
    ContainerMoved,
    ContainerRenamed,
    ContainerRemoved,
    ObjectMoved,
    ObjectRenamed,
    ObjectRemoved,
    MetadataAdded,
    StreamsLoaded,
};

// The object's stream list as the public values, in the service's order.
inline std::vector<Stream> publicStreams(const std::shared_ptr<VTN::Object>& object) {
    std::vector<Stream> streams;
    if (!object) return streams;
    const std::vector<VTN::Stream> loaded = object->streams();
    streams.reserve(loaded.size());
    for (const VTN::Stream& stream : loaded) streams.emplace_back(stream);
    return streams;
}

// The adapter of every operation that reports through the internal item protocol: the one
// event S becomes the success of the caller's delegate D, `onItemError` its error (item and
// kind dropped), one row per event:
//
//     using CreateContainerAdapter =
//         ItemAdapter<delegate::CreateContainerDelegate, ItemSuccess::ContainerAdded>;
//
// Reports once (see AdapterCore); safe on any thread.
template <typename D, ItemSuccess S>
class ItemAdapter final : public VTN::ItemEventProtocol {
public:
    ItemAdapter(std::shared_ptr<D> delegate, util::Context context)
        : core_(std::move(delegate), std::move(context)) {}

    void onContainerAdded([[maybe_unused]] std::shared_ptr<VTN::Container> c) override {
        if constexpr (S == ItemSuccess::ContainerAdded) core_.succeed(Container(std::move(c)));
    }
    void onObjectAdded([[maybe_unused]] std::shared_ptr<VTN::Object> o) override {
        if constexpr (S == ItemSuccess::ObjectAdded) core_.succeed(Object(std::move(o)));
    }
    void onContainerMoved([[maybe_unused]] std::shared_ptr<VTN::Container> c) override {
        if constexpr (S == ItemSuccess::ContainerMoved) core_.succeed(Container(std::move(c)));
    }
    void onContainerRenamed([[maybe_unused]] std::shared_ptr<VTN::Container> c) override {
        if constexpr (S == ItemSuccess::ContainerRenamed) core_.succeed(Container(std::move(c)));
    }
    void onContainerRemoved([[maybe_unused]] std::uint64_t id,
                            [[maybe_unused]] std::string name) override {
        if constexpr (S == ItemSuccess::ContainerRemoved) core_.succeed(id, std::move(name));
    }
    void onObjectMoved([[maybe_unused]] std::shared_ptr<VTN::Object> o) override {
        if constexpr (S == ItemSuccess::ObjectMoved) core_.succeed(Object(std::move(o)));
    }
    void onObjectRenamed([[maybe_unused]] std::shared_ptr<VTN::Object> o) override {
        if constexpr (S == ItemSuccess::ObjectRenamed) core_.succeed(Object(std::move(o)));
    }
    void onObjectRemoved([[maybe_unused]] std::uint64_t id,
                         [[maybe_unused]] std::string name) override {
        if constexpr (S == ItemSuccess::ObjectRemoved) core_.succeed(id, std::move(name));
    }
    void onMetadataAdded([[maybe_unused]] std::shared_ptr<VTN::Object> o) override {
        if constexpr (S == ItemSuccess::MetadataAdded) core_.succeed(Object(std::move(o)));
    }
    void onStreamsLoaded([[maybe_unused]] std::shared_ptr<VTN::Object> o) override {
        if constexpr (S == ItemSuccess::StreamsLoaded) core_.succeed(publicStreams(o));
    }
    void onItemError(std::shared_ptr<VTN::Item>, std::int32_t, std::uint32_t code,
                     std::string reason, std::string message) override {
        core_.fail(delegate::Error(code, std::move(reason), std::move(message)));
    }

    // See AdapterCore::abandon.
    void abandon() { core_.abandon(); }

private:
    AdapterCore<D> core_;
};

}  // namespace vtr::detail
