#pragma once

namespace NIMB {

// The moment an answer has arrived on the thread that asked for it and its report is about to
// run the caller's code (which may start more work and wait for it). Whoever runs requests on
// a thread may listen for that moment there: the operation scheduler does, so that an
// operation whose report has begun no longer holds other operations back. The transport and
// the reply guards announce it, and so does a waiting call before it waits.
//
// Thread safety: everything here is per thread.
class AnswerArrival {
public:
    // Tells this thread's listener, if there is one.
    static void announce() noexcept;

    // Listens on this thread for its own life; the listener before it is back afterwards.
    class Listening {
    public:
        // Must not throw.
        using Listener = void (*)(void* context) noexcept;

        Listening(Listener listener, void* context) noexcept;
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        friend class AnswerArrival;

        Listener listener_;
        void* context_;
        const Listening* before_;
    };
};

}  // namespace NIMB
