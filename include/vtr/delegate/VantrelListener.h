#pragma once

#include <string>

#include "vtr/Export.h"
#include "vtr/Handles.h"

// Listeners of changes that other clients make, registered with vtr::Vantrel::addListener.
// They are called on a push-listener thread, one change at a time per listener port; a
// listener registered on several sessions must tolerate concurrent calls.
namespace vtr::delegate {

class VTR_EXPORT IVantrelListener {
public:
    virtual void onRemoteObjectAdded(Object&& object) = 0;
    virtual void onRemoteObjectMoved(Object&& object) = 0;
    // The id and name of the removed object.
    virtual void onRemoteObjectRemoved(unsigned long id, std::string name) = 0;
    virtual void onRemoteObjectRenamed(Object&& object) = 0;
    virtual void onRemoteContainerAdded(Container&& container) = 0;
    virtual void onRemoteContainerMoved(Container&& container) = 0;
    // The id and name of the removed container.
    virtual void onRemoteContainerRemoved(unsigned long id, std::string name) = 0;
    virtual void onRemoteContainerRenamed(Container&& container) = 0;
    virtual ~IVantrelListener();
};

// A listener that ignores every change: override only the changes of interest.
class VTR_EXPORT VantrelListenerDelegate : public IVantrelListener {
public:
    void onRemoteObjectAdded(Object&& object) override;
    void onRemoteObjectMoved(Object&& object) override;
    void onRemoteObjectRemoved(unsigned long id, std::string name) override;
    void onRemoteObjectRenamed(Object&& object) override;
    void onRemoteContainerAdded(Container&& container) override;
    void onRemoteContainerMoved(Container&& container) override;
    void onRemoteContainerRemoved(unsigned long id, std::string name) override;
    void onRemoteContainerRenamed(Container&& container) override;
    ~VantrelListenerDelegate() override;
};

}  // namespace vtr::delegate

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Container.h"
#include "vtr/Object.h"
