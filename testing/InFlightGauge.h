#pragma once

#include <cstddef>
#include <mutex>

namespace vt::testing {

// Counts the requests being handled at once and remembers the most seen.
//
// Thread safety: safe for concurrent use.
class InFlightGauge {
public:
    // Counts one request for as long as it lives.
    class Scope {
    public:
        explicit Scope(InFlightGauge& gauge);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        InFlightGauge& gauge_;
    };

    std::size_t current() const;
    std::size_t maximum() const;

private:
    mutable std::mutex countsMutex_;  // guards current_ and maximum_
    std::size_t current_ = 0;
    std::size_t maximum_ = 0;
};

}  // namespace vt::testing
