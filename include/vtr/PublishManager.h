#pragma once

#include <memory>
#include <vector>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Item.h"

namespace VTN {
class PublishManager;
}  // namespace VTN

namespace vtr {

// The items the account has published.
//
// Made by vtr::Vantrel::publishManager() around the session's own manager, which it does not
// own and does not keep alive: once the last session handle is gone, getPublished() is
// empty.
//
// A value handle: copies share one implementation. Any use of an empty handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT PublishManager {
public:
    explicit PublishManager(VTN::PublishManager& manager);
    // The empty handle.
    explicit PublishManager(DefaultCtor);

    explicit operator bool() const;

    VTN::PublishManager& getVtnPeer() const;

    // The items the account has published, as far as the session knows them: those published
    // in this session, and, once the log-in's listing of publications has been answered,
    // every item one of the account's publications names, each once, in no defined order.
    // Asks nobody and waits for nothing.
    std::vector<Item> getPublished() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
