#pragma once

#include <memory>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"

namespace VTN {
class Publish;
}  // namespace VTN

namespace vtr {

// One publication (web share) of an item, as the item carries it.
//
// A value handle: copies share one implementation. Any use of a false handle other than
// operator bool, copy, assignment and destruction throws std::logic_error.
class VTR_EXPORT Publish {
public:
    // Over the internal publication (moved in); an empty pointer gives a handle that is false.
    explicit Publish(std::shared_ptr<VTN::Publish> publication);
    // The empty handle.
    explicit Publish(DefaultCtor);

    // True when the handle holds an internal publication.
    explicit operator bool() const;

    VTN::Publish& getVtnPeer() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
