#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/PublishAccess.h"
#include "vtr/PublishVisibility.h"

namespace VTN {
class Subscribe;
}  // namespace VTN

namespace vtr {

// One subscription to a web share that another user published, as the item carries it
// (vtr::Item::getSubscribe).
//
// A value handle: copies share one implementation, and every copy keeps the subscription
// alive, also after the item dropped it. Any use of a false handle other than operator bool,
// copy, assignment and destruction throws std::logic_error.
//
// Thread safety: the getters read the shared subscription, which does not change once made.
class VTR_EXPORT Subscribe {
public:
    // Over the internal subscription (moved in); an empty pointer gives a handle that is false.
    explicit Subscribe(std::shared_ptr<VTN::Subscribe> subscription);
    // The empty handle.
    explicit Subscribe(DefaultCtor);

    // True when the handle holds an internal subscription.
    explicit operator bool() const;

    VTN::Subscribe& getVtnPeer() const;

    // Seconds since 1970-01-01 UTC.
    std::uint64_t getDate() const;
    std::string getTitle() const;
    std::string getDescription() const;
    std::string getPassword() const;
    PublishAccess getSecurity() const;
    PublishVisibility getPrivacy() const;
    std::uint64_t getSubscribeId() const;
    PublishId getPublishId() const;
    // The publishing user.
    UserId getOwner() const;
    // Does nothing and reports nothing: a subscription is withdrawn through its item
    // (vtr::Container::unSubscribe, vtr::Object::unSubscribe), which reports the outcome.
    void unSubscribe();

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
