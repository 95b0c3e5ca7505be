/*
 * Keeps two per-thread chains of nested scopes, listeners and settlings, where only the innermost
 * of each counts. Scopes must end on their own thread in reverse order, because each destructor
 * restores the pointer its constructor saved.
 */
#include "Network/AnswerArrival.h"

namespace NIMB {

namespace {

thread_local const AnswerArrival::Listening* listeningHere = nullptr;
thread_local AnswerArrival::Settling* settlingHere = nullptr;

}  // namespace

void AnswerArrival::announce() noexcept {
    if (settlingHere != nullptr) {
        settlingHere->announced_ = true;
        return;
    }
    settled();
}

void AnswerArrival::settled() noexcept {
    if (settlingHere != nullptr) settlingHere->announced_ = false;
    if (listeningHere != nullptr) listeningHere->listener_(listeningHere->context_);
}

AnswerArrival::Listening::Listening(Listener listener, void* context) noexcept
    : listener_(listener), context_(context), before_(listeningHere) {
    listeningHere = this;
}

AnswerArrival::Listening::~Listening() { listeningHere = before_; }

AnswerArrival::Settling::Settling() noexcept : before_(settlingHere) { settlingHere = this; }

AnswerArrival::Settling::~Settling() {
    settlingHere = before_;
    // With the outer scope restored, announce() marks that one if it exists; otherwise the
    // listener hears now.
    if (announced_) announce();
}

}  // namespace NIMB
