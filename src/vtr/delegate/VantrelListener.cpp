/*
 * Gives VantrelListenerDelegate handlers that do nothing for objects and containers being added,
 * moved, removed or renamed remotely. What a handler receives is simply dropped.
 */
#include "vtr/delegate/VantrelListener.h"

namespace vtr::delegate {

IVantrelListener::~IVantrelListener() = default;

void VantrelListenerDelegate::onRemoteObjectAdded(Object&&) {}
void VantrelListenerDelegate::onRemoteObjectMoved(Object&&) {}
// A removal passes a number and a string where the other object events pass an Object.
void VantrelListenerDelegate::onRemoteObjectRemoved(unsigned long, std::string) {}
void VantrelListenerDelegate::onRemoteObjectRenamed(Object&&) {}
void VantrelListenerDelegate::onRemoteContainerAdded(Container&&) {}
void VantrelListenerDelegate::onRemoteContainerMoved(Container&&) {}
void VantrelListenerDelegate::onRemoteContainerRemoved(unsigned long, std::string) {}
void VantrelListenerDelegate::onRemoteContainerRenamed(Container&&) {}
VantrelListenerDelegate::~VantrelListenerDelegate() = default;

}  // namespace vtr::delegate
