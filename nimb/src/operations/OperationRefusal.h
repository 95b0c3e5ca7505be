#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace NIMB {

// The error a collaboration operation reports itself when it cannot hand its request to a
// service: it was queued with a code its kind has no request for, without a service or
// arguments, or the call threw. Without this report the caller's pending change would wait
// for an answer that never comes.
struct OperationRefusal {
    std::uint32_t code = 0;
    std::string reason;
    std::string message;

    // The internal layer refuses with 400 as well.
    static OperationRefusal noRequestFor(std::int32_t operationCode);
    static OperationRefusal missing(const std::string& what, std::int32_t operationCode);
    static OperationRefusal thrown(const std::string& what);
};

// Hands `refusal` to `refuse`, the kind's report on its callback. A report that throws is
// dropped: this runs at the operation thread's boundary and nobody is left to tell.
template <typename Refuse>
void refuseQuietly(Refuse&& refuse, const OperationRefusal& refusal) noexcept {
    try {
        std::forward<Refuse>(refuse)(refusal);
    } catch (...) {
    }
}

// Runs `call`, the operation's one service call, and turns an exception that escapes it into
// one refusal: nothing may leave an operation thread. The services catch whatever their own
// requests and reports throw, so an exception that gets here was raised before any report
// was made.
template <typename Call, typename Refuse>
void callGuarded(Call&& call, Refuse&& refuse) noexcept {
    std::string failure;
    try {
        std::forward<Call>(call)();
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown exception";
    }
    refuseQuietly(std::forward<Refuse>(refuse), OperationRefusal::thrown(failure));
}

}  // namespace NIMB
