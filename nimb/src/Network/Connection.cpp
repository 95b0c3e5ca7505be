#include "Network/Connection.h"

#include "Network/ConnectionPool.h"
#include "Network/RequestEffect.h"
#include "Network/TlsContexts.h"
#include "Network/WatchedSession.h"
#include "threads/Mutex.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Timespan.h>

using Poco::Net::Context;
using Poco::Net::HTTPRequest;
using Clock = std::chrono::steady_clock;

std::atomic<bool> Connection::_ssl_manager_initialized{false};

namespace {

// The process's bounds. Both are trivially destructible, so an operation thread that reads
// them while the process exits reads live memory.
NIMB::Mutex boundsMutex;
TransportBounds currentBounds GUARDED_BY(boundsMutex);

std::string withoutLineBreaks(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') clean += c;
    }
    return clean;
}

Poco::Timespan timespanOf(std::chrono::milliseconds duration) {
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(std::max<std::int64_t>(duration.count(), 1)) * 1000);
}

std::chrono::milliseconds until(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

// A failure that another attempt would meet again: the policy rejected the service's
// certificate.
bool certificateRejected(const Poco::Exception& failure) {
    if (dynamic_cast<const Poco::Net::CertificateValidationException*>(&failure) != nullptr) return true;
    return dynamic_cast<const Poco::Net::SSLException*>(&failure) != nullptr &&
           failure.message().find("certificate verify failed") != std::string::npos;
}

// A reply head that makes no sense: the same server would send the same again.
bool malformedHead(const Poco::Exception& failure) {
    return dynamic_cast<const Poco::Net::MessageException*>(&failure) != nullptr ||
           dynamic_cast<const Poco::DataException*>(&failure) != nullptr;
}

}  // namespace

void Connection::setBounds(const TransportBounds& bounds) {
    NIMB::MutexLock lock(boundsMutex);
    currentBounds = bounds;
}

TransportBounds Connection::bounds() {
    NIMB::MutexLock lock(boundsMutex);
    return currentBounds;
}

Connection::Connection(unsigned long userId)
    : request(HTTPRequest::HTTP_GET, "", Poco::Net::HTTPMessage::HTTP_1_1),
      userId(userId),
      limits(bounds()),
      deadline(Clock::now() + limits.exchange) {}

Connection::~Connection() = default;

void Connection::setHostName(const std::string& name) { hostName = name; }

void Connection::setUri(const std::string& uri) {
    const bool unsafe = std::any_of(uri.begin(), uri.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    targetRefused = unsafe;
    if (unsafe) {
        refusedTarget = uri;
        return;
    }
    refusedTarget.clear();
    request.setURI(uri);
}

void Connection::requireSafeTarget() const {
    if (targetRefused) {
        throw Poco::InvalidArgumentException("Request target holds a blank or a control character",
                                             withoutLineBreaks(refusedTarget));
    }
}

void Connection::authorise() {
    if (!authParams.has("realm")) return;
    credentials.authenticate(request, authParams);
    const std::string& name = credentials.getUsername();
    if (name.find_first_of("\"\\") == std::string::npos) return;
    std::string escaped;
    for (char c : name) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    std::string authorization = request.get(HTTPRequest::AUTHORIZATION);
    const std::string quoted = "username=\"" + name + "\"";
    const std::size_t at = authorization.find(quoted);
    if (at != std::string::npos) {
        authorization.replace(at, quoted.size(), "username=\"" + escaped + "\"");
        request.set(HTTPRequest::AUTHORIZATION, authorization);
    }
}

bool Connection::isCustomHost() const { return customHost; }

void Connection::setHttpType(unsigned int type) {
    switch (type) {
        case 2: request.setMethod(HTTPRequest::HTTP_POST); break;
        case 3: request.setMethod(HTTPRequest::HTTP_PUT); break;
        case 4: request.setMethod(HTTPRequest::HTTP_DELETE); break;
        case 5: request.setMethod(HTTPRequest::HTTP_HEAD); break;
        default: request.setMethod(HTTPRequest::HTTP_GET); break;
    }
}

void Connection::setContentType(const std::string& contentType) {
    request.setContentType(withoutLineBreaks(contentType));
}

void Connection::setHeader(const std::string& name, const std::string& value) {
    request.add(withoutLineBreaks(name), withoutLineBreaks(value));
}

void Connection::setBody(const std::string& text) { body = text; }

void Connection::setContentSize(unsigned long size) { contentSize = size; }

void Connection::setMaxRetries(unsigned int count) { maxRetries = count; }

void Connection::setDigestCredential(const std::string& userName, const std::string& password,
                                     const std::string& authInfo) {
    // The user name is quoted into the Authorization header.
    credentials.setUsername(withoutLineBreaks(userName));
    credentials.setPassword(password);
    takeChallenge(authInfo);
}

void Connection::takeChallenge(const std::string& authInfo) {
    challenge = authInfo;
    authParams.clear();
    try {
        authParams.fromAuthInfo(authInfo);
    } catch (const Poco::Exception&) {
        // A challenge that does not parse leaves the request unauthenticated; the service's
        // answer (401) then reaches the callback like any other reply.
        authParams.clear();
    }
}

std::optional<std::string> Connection::renewedChallenge() {
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED || !challengeRenewal || challengeRenewed) {
        return std::nullopt;
    }
    challengeRenewed = true;
    return challengeRenewal(response, challenge, deadline);
}

void Connection::setDelegate(NIMB::EventProtocol* receiver) {
    delegate = receiver;
    if (receiver != nullptr) setHeader("X-Client-Id", receiver->getXClientId());
}

void Connection::setCallback(ResultCallback function) { callback = std::move(function); }

void Connection::setReplySink(std::shared_ptr<NIMB::ReplySink> sink) { replySink = std::move(sink); }

bool Connection::streamsReply() const { return replySink != nullptr; }

void Connection::onWatched(std::function<void(ExchangeWatch::Ticket&)> hook) { watched = std::move(hook); }

HTTPRequest& Connection::getRequest() { return request; }

Poco::Net::HTTPResponse& Connection::getResponse() { return response; }

std::uint64_t Connection::getUserId() const { return userId; }

unsigned int Connection::getRetriesCount() const { return retriesCount; }

Connection::ResultCallback Connection::getCallback() const { return callback; }

Poco::SharedPtr<Poco::Net::HTTPSClientSession> Connection::getUnderlyingSession() const {
    return underlyingSession;
}

Context::Ptr Connection::makeContext() const {
    return customHost ? TlsContexts::relaxed() : TlsContexts::verified();
}

void Connection::setDeadline(Clock::time_point exchangeDeadline) { deadline = exchangeDeadline; }

Poco::SharedPtr<WatchedSession> Connection::openSession(bool mayReuse) {
    watchTicket.release();
    attemptReused = false;
    if (ExchangeWatch::instance().exiting()) {
        throw Poco::Net::ConnectionAbortedException("The process is exiting");
    }
    const Clock::time_point attemptDeadline = std::min(Clock::now() + limits.attempt, deadline);
    if (Clock::now() >= attemptDeadline) {
        throw Poco::TimeoutException("No answer within the exchange's time limit");
    }
    WatchedSession::Connected watch = [this, attemptDeadline](int descriptor) {
        watchTicket = ExchangeWatch::instance().watch(descriptor, attemptDeadline, false,
                                                      limits.slowestRate, limits.slowWindow);
        if (watched) watched(watchTicket);
    };
    ConnectionPool::Opened opened =
        ConnectionPool::instance().open(hostName, customHost, mayReuse, makeContext(), watch);
    Poco::SharedPtr<WatchedSession> session = std::move(opened.session);
    attemptReused = opened.reused;
    session->setTimeout(timespanOf(until(attemptDeadline)), timespanOf(limits.attempt),
                        timespanOf(limits.attempt));
    session->setKeepAliveTimeout(timespanOf(limits.attempt));
    return session;
}

bool Connection::send() {
    for (;;) {
        std::string reply;
        // Set once the status line is in: a reply cut short is reported, never sent for again.
        bool replyStarted = false;
        bool awaitingHead = false;
        bool whole = false;  // the whole reply was read: the connection is at a request's start
        Poco::SharedPtr<WatchedSession> session;
        try {
            requireSafeTarget();
            // After a kept connection failed, the next attempt makes a new one.
            session = openSession(!keptConnectionFailed);
            // The request asks nothing about the connection: it stays open after the reply
            // unless the server closes it.
            session->setKeepAlive(true);
            request.setContentLength64(static_cast<Poco::Int64>(body.size()));
            authorise();
            std::ostream& out = session->sendRequest(request);
            out << body;
            out.flush();
            awaitingHead = true;
            NIMB::ReplyBody in(*session, request, response);
            replyStarted = true;
            // The body has the rest of the exchange's time, as long as it keeps moving.
            watchTicket.set(deadline, true);
            bool refused = false;
            if (replySink && in.streamable()) {
                refused = !in.streamTo(*replySink);
            } else {
                reply = in.readAll();
            }
            // Before the socket may close: the watch must not touch a descriptor reused.
            watchTicket.release();
            // A refused reply is not read further: its connection goes with it.
            if (refused) {
                session->reset();
            } else {
                whole = true;
            }
        } catch (const Poco::Exception& e) {
            ++retriesCount;
            const ExchangeWatch::Cut cut = watchTicket.cut();
            watchTicket.release();
            // Once a byte of the request has been written the service may have a POST and
            // carry it out, so it is not sent a second time (on a kept connection, nothing
            // that changes anything is). A connection refused, or a handshake that failed,
            // sent nothing.
            const bool requestWritten = !session.isNull() && session->requestStarted();
            if (!session.isNull()) session->reset();
            const bool post = request.getMethod() == HTTPRequest::HTTP_POST;
            // A kept connection the server closed just as the request went out failed before
            // any answer: the service may still have carried the request out, so only one
            // that changes nothing goes again, once, on a new connection.
            const bool reusedAttempt = attemptReused;
            if (reusedAttempt) {
                keptConnectionFailed = true;
                ConnectionPool::instance().forget(hostName, customHost);
            }
            const bool mayGoAgain =
                !requestWritten || (reusedAttempt ? RequestEffect::changesNothing(request) : !post);
            const bool futile = cut == ExchangeWatch::Cut::Exiting || cut == ExchangeWatch::Cut::Stopped ||
                                certificateRejected(e) ||
                                targetRefused ||
                                (cut == ExchangeWatch::Cut::None && awaitingHead && malformedHead(e));
            if (!replyStarted && mayGoAgain && !futile &&
                retriesCount < maxRetries && Clock::now() < deadline) {
                continue;
            }
            // Also when a connection that already failed is sent again: every send ends in a report.
            switch (cut) {
                case ExchangeWatch::Cut::Late:
                    ErrorHandler("Timeout", "The service did not answer in time", 0);
                    break;
                case ExchangeWatch::Cut::Stalled:
                    ErrorHandler("Timeout", "The reply stalled", 0);
                    break;
                case ExchangeWatch::Cut::Exiting:
                    ErrorHandler("Connection aborted", "The process is exiting", 0);
                    break;
                case ExchangeWatch::Cut::Stopped:
                    ErrorHandler("Connection aborted", "The exchange was stopped", 0);
                    break;
                case ExchangeWatch::Cut::None:
                    // Some failures carry no message of their own; their name then says it.
                    ErrorHandler(e.name(), e.message().empty() ? e.displayText() : e.message(), e.code());
                    break;
            }
            return false;
        } catch (const std::exception& e) {
            // Not a transport failure (memory, a stream in a bad state): trying again would
            // not help, but the caller is still owed its one report.
            watchTicket.release();
            ++retriesCount;
            ErrorHandler("Exception", e.what(), 0);
            return false;
        }
        // Given back once the reply's reader is gone, before the report: a request the report
        // makes may take it.
        if (whole) ConnectionPool::instance().giveBack(hostName, customHost, session, response);
        session.reset();
        if (std::optional<std::string> renewed = renewedChallenge()) {
            takeChallenge(*renewed);
            continue;
        }
        deliver(true, std::move(reply), static_cast<unsigned int>(response.getStatus()));
        return true;
    }
}

void Connection::deliver(bool ok, std::string text, unsigned int status) {
    if (!callback) return;
    // One-shot: taken out before the call, so that whatever happens inside, it never runs twice.
    ResultCallback function = std::move(callback);
    callback = nullptr;
    try {
        function(ok, std::move(text), status, delegate);
    } catch (const std::exception& e) {
        // The reply has been handed over; sending again would repeat a request the service
        // has already carried out. Reply handlers report their own failures.
        std::cerr << "Connection: result callback threw: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Connection: result callback threw" << std::endl;
    }
}

void Connection::ErrorHandler(const std::string& name, const std::string& message, int code) {
    deliver(false, "name:" + name + ";message:" + message + ";retries:" + std::to_string(retriesCount),
            9000u + static_cast<unsigned int>(code));
}

// A transfer is never sent again, so it never takes a kept connection the server may have
// closed meanwhile; it still resumes the host's TLS session.
Poco::SharedPtr<Poco::Net::HTTPSClientSession> Connection::getSession() { return openSession(false); }

std::ostream& Connection::getSendStream() {
    requireSafeTarget();
    request.setContentLength64(static_cast<Poco::Int64>(contentSize));
    authorise();
    replyBody.reset();  // it reads the session about to be replaced
    watchTicket.release();
    underlyingSession = getSession();
    std::ostream& out = underlyingSession->sendRequest(request);
    // The content goes at its own pace, as long as it keeps moving.
    watchTicket.set(ExchangeWatch::kNoDeadline, true);
    return out;
}

NIMB::ReplyBody& Connection::receiveReply() {
    if (underlyingSession.isNull()) throw Poco::NullPointerException("No session to receive from");
    // The reply head is bounded like an attempt's; the body again by its progress alone.
    watchTicket.set(Clock::now() + limits.attempt, false);
    replyBody = std::make_unique<NIMB::ReplyBody>(*underlyingSession, request, response);
    watchTicket.set(ExchangeWatch::kNoDeadline, true);
    return *replyBody;
}

std::istream& Connection::getReceiveStream() { return receiveReply().stream(); }

Poco::SharedPtr<Poco::Net::HTTPClientSession> Connection::getUnsecureSession() {
    Poco::SharedPtr<Poco::Net::HTTPClientSession> session(new Poco::Net::HTTPClientSession(hostName, 80));
    session->socket() = closeOnExecSocket();
    session->setTimeout(timespanOf(limits.attempt));
    session->setKeepAliveTimeout(timespanOf(limits.attempt));
    return session;
}
