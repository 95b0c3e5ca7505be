#pragma once

namespace NIMB {

// The moment an answer has arrived on the thread that asked for it and its report is about to
// run the caller's code (which may start more work and wait for it). Whoever runs requests on
// a thread may listen for that moment there: the operation scheduler does, so that an
// operation whose report has begun no longer holds other operations back. The transport and
// the reply guards announce it, and so does a waiting call before it waits.
//
// An answer that changes what the session holds (an item's confirmation) is applied before
// any later related request may go: while a `Settling` lives on the thread, an announcement
// waits until whoever applies the answer says `settled` (just before it calls the caller's
// code), or until the `Settling` ends.
//
// Thread safety: everything here is per thread.
class AnswerArrival {
public:
    // Tells this thread's listener, if there is one; held back while a `Settling` lives.
    static void announce() noexcept;
    // The answer is applied and the caller's code runs next: tells the listener now, whether
    // or not a `Settling` lives. A waiting call says this too, as it must never wait while
    // its own operation holds back the work it may be waiting for.
    static void settled() noexcept;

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

    // Around a request whose answer is applied before its report reaches the caller's code.
    // An announcement made meanwhile and not yet settled is made when it ends.
    class Settling {
    public:
        Settling() noexcept;
        ~Settling();
        Settling(const Settling&) = delete;
        Settling& operator=(const Settling&) = delete;

        // The announcement made meanwhile is not the answer after all (the request goes on to
        // a second step, whose reply makes its own): it is dropped.
        void withdraw() noexcept { announced_ = false; }

    private:
        friend class AnswerArrival;

        Settling* before_;
        bool announced_ = false;  // an announcement waits for the answer to be applied
    };
};

}  // namespace NIMB
