#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <Poco/Exception.h>

#include "Network/ErrorText.h"
#include "records/Fault.h"

namespace NIMB {

// A reply as the transport hands it to a result callback.
struct ServiceReply {
    // false: no answer of the service came. Either every attempt failed before any reply
    // arrived (status 9000 + the transport's error code), or the reply that came was not the
    // service's answer (ServiceAnswer; its HTTP status). The body is then a failure text
    // "name:<why>;message:<what>;retries:<n>".
    bool ok = false;
    std::string body;          // the reply, or the failure text
    unsigned int status = 0;   // the HTTP status, or 9000 + the transport's error code

    // A reply came, but not the service's answer: the status is an HTTP one.
    bool notTheAnswer() const { return !ok && status >= 100 && status <= 999; }
};

// The code and the two texts of every error report.
struct ServiceError {
    std::uint32_t code = 0;
    std::string reason;
    std::string message;
};

// How one request class words its failures. Each class has its own convention (which code a
// fault carries, which fault text is the reason, what a transport failure says), so each
// class fills one of these once and hands it to every guard it makes.
struct FailureWording {
    // ok false: the transport gave up before any reply arrived.
    std::function<ServiceError(const ServiceReply&)> transportFailure;
    // A SOAP fault whose code is not 0.
    std::function<ServiceError(const ServiceReply&, const Fault&)> fault;
    // A reply whose status is not 2xx and that carries no fault. Unset: the status, the
    // text "HTTP status <n>" and the reply body.
    std::function<ServiceError(const ServiceReply&)> httpError;

    // The fault's code, description and detail: what most classes report for a fault.
    static ServiceError faultFields(const Fault& fault);
    // A transport failure as the status it came with (9000 + the transport's code), the
    // exception's name and its message, read from the transport's failure text
    // "name:<name>;message:<message>;retries:<n>"; an empty message reads as the name, and a
    // text of another shape is both texts. Naming the exception lets a failure the request may
    // have met after the service had it say what it was.
    static ServiceError transportFields(const ServiceReply& reply);
    // The wording most classes use: a transport failure as `transportFields` under code 0; a
    // fault as `faultFields`; the default HTTP error.
    static const FailureWording& standard();
};

// The operation of this thread has its answer and is about to report it: it holds back no
// other operation from now on (the report runs the caller's code, which may start operations
// and wait for them). Every report of this layer announces itself so.
void reportBegins() noexcept;

// Runs `report`, a report made outside a guard's `handle`: a request refused before anything
// is sent, or one step of a report that makes several calls. A delegate that throws has had
// its report; its exception stays here, so that nothing above (the operation, which reports a
// call that throws) reports the same request a second time.
template <typename Report>
void reportQuietly(Report&& report) noexcept {
    reportBegins();
    try {
        std::forward<Report>(report)();
    } catch (...) {
        // The report has been made; a second one would break the one-report promise.
    }
}

// The reply of a result callback's arguments; the body is moved out.
inline ServiceReply replyOf(bool ok, std::string& body, unsigned int status) {
    return ServiceReply{ok, std::move(body), status};
}

// The reply half of every request of this layer, written once. In a result callback:
//
//     ReplyGuard guard(wording, [&](const ServiceError& e) { delegate->onItemError(...); });
//     guard.handle(reply,
//                  [](const ServiceReply& r) { return XmlParser::newFolderId(r.body); },  // read
//                  [&](std::uint64_t id) { delegate->onFolderAdded(requestId, 3, id); }); // report
//
// `handle` screens the reply in this order and ends in exactly one report:
//   0. a reply that is not the service's answer -> one error for every class: its HTTP status,
//      why it is not the answer, and the start of the reply;
//   1. transport failure (ok false)            -> the error of `transportFailure`;
//   2. a SOAP fault (its code not 0)           -> the error of `fault`;
//   3. a status outside 200..299 without fault -> the error of `httpError`;
//   4. the reader throws                       -> one error: the status, the exception's short
//      name (or what() for a standard exception) and its message. Nothing is thrown back to
//      the transport, so a reply that cannot be read is never sent for again;
//   5. otherwise the report runs with what the reader returned.
// An exception thrown by the report itself (a delegate that throws) is swallowed: the one
// report has been made and must not be followed by an error report. Nothing leaves `handle`.
//
// A report that still has to refuse the reply (a log-in answer without a user id) calls
// `fail`, which makes the error report instead.
//
// Stateless apart from what it is given; one guard serves one reply on one thread.
class ReplyGuard {
public:
    using ErrorReport = std::function<void(const ServiceError&)>;

    ReplyGuard(FailureWording wording, ErrorReport reportError);

    // `read(const ServiceReply&)` returns the value that `report(value)` receives.
    template <typename Read, typename Report>
    void handle(const ServiceReply& reply, Read&& read, Report&& report) const;
    // For replies that carry nothing to read: `report()` alone.
    template <typename Report>
    void handle(const ServiceReply& reply, Report&& report) const;

    // Makes the error report (never throws). Both texts are cut to `kLongestErrorText` bytes:
    // many wordings hand on the reply body itself, and a delegate is owed a message, not
    // whatever a server chose to send.
    void fail(const ServiceError& error) const noexcept;

    static constexpr std::size_t kLongestErrorText = ErrorText::kLongest;
    // `text` up to `kLongestErrorText` bytes, never ending inside a UTF-8 sequence.
    static std::string clipped(const std::string& text);

    // The error of a reader that threw while reading `reply`.
    static ServiceError readerFailure(const ServiceReply& reply, const std::exception& error);

private:
    // Steps 0 to 3: reports and returns false when the reply is not to be read.
    bool admit(const ServiceReply& reply) const noexcept;
    template <typename Action>
    void quietly(Action&& action) const noexcept;

    FailureWording wording_;
    ErrorReport reportError_;
};

template <typename Read, typename Report>
void ReplyGuard::handle(const ServiceReply& reply, Read&& read, Report&& report) const {
    if (!admit(reply)) {
        return;
    }
    using Value = std::decay_t<decltype(read(reply))>;
    std::optional<Value> value;
    try {
        value.emplace(read(reply));
    } catch (const std::exception& error) {
        fail(readerFailure(reply, error));
        return;
    } catch (...) {
        fail(ServiceError{reply.status, "Unknown error", "Unknown error"});
        return;
    }
    quietly([&] { report(*value); });
}

template <typename Report>
void ReplyGuard::handle(const ServiceReply& reply, Report&& report) const {
    if (admit(reply)) {
        quietly(std::forward<Report>(report));
    }
}

template <typename Action>
void ReplyGuard::quietly(Action&& action) const noexcept {
    reportQuietly(std::forward<Action>(action));
}

}  // namespace NIMB
