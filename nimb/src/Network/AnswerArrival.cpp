#include "Network/AnswerArrival.h"

namespace NIMB {

namespace {

thread_local const AnswerArrival::Listening* listeningHere = nullptr;

}  // namespace

void AnswerArrival::announce() noexcept {
    if (listeningHere != nullptr) listeningHere->listener_(listeningHere->context_);
}

AnswerArrival::Listening::Listening(Listener listener, void* context) noexcept
    : listener_(listener), context_(context), before_(listeningHere) {
    listeningHere = this;
}

AnswerArrival::Listening::~Listening() { listeningHere = before_; }

}  // namespace NIMB
