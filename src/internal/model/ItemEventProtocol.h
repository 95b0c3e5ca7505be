#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Filter.h"

namespace VTN {

class Container;
class Item;
class Object;
class QueryResult;

// Delegate of one item request, and item listener of a session: both hear of results,
// changes and failures here. Every operation does nothing by default, so an implementation
// overrides only what it wants. Calls arrive on operation, push-listener and deferred-delivery
// threads, never under a library lock; implementations must accept any thread.
class ItemEventProtocol {
public:
    virtual ~ItemEventProtocol() = default;

    virtual void onObjectAdded(std::shared_ptr<Object> object) { (void)object; }
    virtual void onMetadataAdded(std::shared_ptr<Object> object) { (void)object; }
    virtual void onObjectMoved(std::shared_ptr<Object> object) { (void)object; }
    virtual void onObjectRemoved(std::uint64_t objectId, std::string name) {
        (void)objectId, (void)name;
    }
    virtual void onObjectRenamed(std::shared_ptr<Object> object) { (void)object; }
    virtual void onObjectUpdated(std::shared_ptr<Object> object) { (void)object; }
    virtual void onStreamsLoaded(std::shared_ptr<Object> object) { (void)object; }
    virtual void onContainerAdded(std::shared_ptr<Container> container) { (void)container; }
    virtual void onContainerMoved(std::shared_ptr<Container> container) { (void)container; }
    virtual void onContainerRemoved(std::uint64_t containerId, std::string name) {
        (void)containerId, (void)name;
    }
    virtual void onContainerRenamed(std::shared_ptr<Container> container) { (void)container; }
    virtual void onContainerRestored(std::shared_ptr<Container> container) { (void)container; }
    virtual void onQueryLoaded(std::shared_ptr<QueryResult> result) { (void)result; }
    virtual void onLoadError(Filter filter, std::uint32_t code, std::string reason,
                             std::string message) {
        (void)filter, (void)code, (void)reason, (void)message;
    }
    virtual void onJoinError(std::uint32_t code, std::string reason, std::string message) {
        (void)code, (void)reason, (void)message;
    }
    virtual void onItemError(std::shared_ptr<Item> item, std::int32_t itemType, std::uint32_t code,
                             std::string reason, std::string message) {
        (void)item, (void)itemType, (void)code, (void)reason, (void)message;
    }
};

}  // namespace VTN
