#include "InFlightGauge.h"

#include <algorithm>

namespace vt::testing {

InFlightGauge::Scope::Scope(InFlightGauge& gauge) : gauge_(gauge) {
    std::lock_guard<std::mutex> lock(gauge_.countsMutex_);
    ++gauge_.current_;
    gauge_.maximum_ = std::max(gauge_.maximum_, gauge_.current_);
}

InFlightGauge::Scope::~Scope() {
    std::lock_guard<std::mutex> lock(gauge_.countsMutex_);
    --gauge_.current_;
}

std::size_t InFlightGauge::current() const {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return current_;
}

std::size_t InFlightGauge::maximum() const {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return maximum_;
}

}  // namespace vt::testing
