#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Handles.h"
#include "vtr/delegate/DelegateTypes.h"
#include "vtr/delegate/Error.h"
#include "vtr/util/Context.h"

// Delegates of the operations on containers and objects: creation, move, rename, removal,
// key values and streams. Each reports on an operation thread when the service has answered;
// a refusal (an operation on the root, an invalid key) on the calling thread before the call
// returns. See DelegateTypes.h for the rules of all delegates.
namespace vtr::delegate {

class VTR_EXPORT CreateContainerDelegate {
public:
    // The new container, with the id the service gave it.
    virtual void onCreateContainerSuccess(Container&& container) = 0;
    virtual void onCreateContainerError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(CreateContainerDelegate, Error, Container);
};

class VTR_EXPORT CreateObjectDelegate {
public:
    // The new object, with the id the service gave it.
    virtual void onCreateObjectSuccess(Object&& object) = 0;
    virtual void onCreateObjectError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(CreateObjectDelegate, Error, Object);
};

class VTR_EXPORT UpdateKeyValuesDelegate {
public:
    // The object with its key values as they now stand.
    virtual void onUpdateKeyValuesSuccess(Object&& object) = 0;
    virtual void onUpdateKeyValuesError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(UpdateKeyValuesDelegate, Error, Object);
};

class VTR_EXPORT GetStreamsDelegate {
public:
    // The content streams of the object.
    virtual void onGetStreamsSuccess(std::vector<Stream>&& streams) = 0;
    virtual void onGetStreamsError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(GetStreamsDelegate, Error, std::vector<Stream>);
};

namespace container {

// What the synchronous forms of a container's removal return.
struct VTR_EXPORT RemoveSuccess {
    RemoveSuccess() = default;
    explicit RemoveSuccess(DefaultCtor) {}
    RemoveSuccess(std::uint64_t id, std::string name) : id(id), name(std::move(name)) {}

    std::uint64_t id = 0;
    std::string name;
};

class VTR_EXPORT MoveDelegate {
public:
    // The container in its new parent.
    virtual void onMoveSuccess(Container&& container) = 0;
    virtual void onMoveError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(MoveDelegate, Error, Container);
};

class VTR_EXPORT RenameDelegate {
public:
    // The container under its new name.
    virtual void onRenameSuccess(Container&& container) = 0;
    virtual void onRenameError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RenameDelegate, Error, Container);
};

class VTR_EXPORT RemoveDelegate {
public:
    // The id and name of the removed container.
    virtual void onRemoveSuccess(std::uint64_t id, std::string name) = 0;
    virtual void onRemoveError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RemoveDelegate, Error, RemoveSuccess);
};

}  // namespace container

namespace object {

// What the synchronous forms of an object's removal return; true when an object was removed.
struct VTR_EXPORT RemoveSuccess {
    RemoveSuccess() = default;
    explicit RemoveSuccess(DefaultCtor) {}
    RemoveSuccess(std::uint64_t id, std::string name) : id(id), name(std::move(name)) {}

    explicit operator bool() const { return id != 0; }

    std::uint64_t id = 0;
    std::string name;
};

class VTR_EXPORT MoveDelegate {
public:
    // The object in its new parent.
    virtual void onMoveSuccess(Object&& object) = 0;
    virtual void onMoveError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(MoveDelegate, Error, Object);
};

class VTR_EXPORT RenameDelegate {
public:
    // The object under its new name.
    virtual void onRenameSuccess(Object&& object) = 0;
    virtual void onRenameError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RenameDelegate, Error, Object);
};

class VTR_EXPORT RemoveDelegate {
public:
    // The id and name of the removed object.
    virtual void onRemoveSuccess(std::uint64_t id, std::string name) = 0;
    virtual void onRemoveError(Error&& error, util::Context&& context) = 0;

    VTR_DELEGATE_TYPES(RemoveDelegate, Error, RemoveSuccess);
};

}  // namespace object

}  // namespace vtr::delegate

// What the declarations above take and return, complete for the includer. Included last:
// these headers include this one.
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Stream.h"
