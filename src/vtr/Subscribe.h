#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"

namespace VTN {
class Subscribe;
}  // namespace VTN

namespace vtr {

// One subscription to a web share that another user published, as the item carries it.
//
// A value handle: copies share one implementation. Any use of a false handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT Subscribe {
public:
    // Over the internal subscription (moved in); an empty pointer gives a handle that is false.
    explicit Subscribe(std::shared_ptr<VTN::Subscribe> subscription);
    // The empty handle.
    explicit Subscribe(DefaultCtor);

    // True when the handle holds an internal subscription.
    explicit operator bool() const;

    VTN::Subscribe& getVtnPeer() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
