#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPAuthenticationParams.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPDigestCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/SharedPtr.h>

#include "Network/EventProtocol.h"
#include "Network/ExchangeWatch.h"
#include "Network/ReplyBody.h"
#include "Network/ReplySink.h"
#include "Network/TransportBounds.h"
#include "Network/WatchedSession.h"  // complete wherever a session handle may be dropped (ConnectionPool.h)

class ConnectionFactory;
class RequestManager;

// One HTTPS exchange with the service: request, digest credentials and challenge, response
// and a one-shot result callback. `send()` retries transport failures and ends in exactly one
// call of the callback; the streaming path hands out the raw streams instead and never retries.
//
// Every exchange is bounded (TransportBounds): each attempt, up to the reply head, and the
// whole exchange from the moment its connection was made (the host's challenge probe
// included); a body that stops moving fails. The bounds hold whatever the server does: a
// watch shuts the socket down when one passes (ExchangeWatch).
//
// Thread safety: a connection is used by one thread at a time (callers synchronise). The only
// state shared between connections is the bounds (guarded) and the watch (thread-safe).
class Connection {
public:
    using ResultCallback =
        std::function<void(bool ok, std::string body, unsigned int status, NIMB::EventProtocol* delegate)>;
    // Asked once, when the service refuses the exchange with 401: the challenge to send the
    // request again with, or nothing to report the refusal. Gets the refusal, the challenge
    // the request went with and the exchange's deadline.
    using ChallengeRenewal = std::function<std::optional<std::string>(
        const Poco::Net::HTTPResponse& refusal, const std::string& kept,
        std::chrono::steady_clock::time_point deadline)>;

    explicit Connection(unsigned long userId);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setHostName(const std::string& hostName);
    // A target with a blank or a control character (CR and LF above all) would let a caller's
    // text start header lines of its own: such a target is refused, and the exchange then
    // fails with one report without sending anything (the streaming path throws
    // Poco::InvalidArgumentException).
    void setUri(const std::string& uri);
    // 2 POST, 3 PUT, 4 DELETE, 5 HEAD; every other value GET.
    void setHttpType(unsigned int type);
    void setContentType(const std::string& contentType);
    // Adds a header; a second call with the same name adds a second one. CR and LF are
    // stripped from name and value so that no caller-supplied text can start a new header.
    void setHeader(const std::string& name, const std::string& value);
    void setBody(const std::string& body);
    void setContentSize(unsigned long size);
    void setMaxRetries(unsigned int maxRetries);
    // `authInfo` is the challenge's parameter list, without the scheme name.
    void setDigestCredential(const std::string& userName, const std::string& password,
                             const std::string& authInfo);
    // Stores the delegate and adds its "X-Client-Id" header, also when the id is empty.
    void setDelegate(NIMB::EventProtocol* delegate);
    void setCallback(ResultCallback callback);
    // Hears of each socket of the exchange once its watch has begun, before the TLS handshake,
    // on the connection's thread: a transfer that may be called off keeps the ticket's handle
    // (TransferStop). It may throw to end the attempt.
    void onWatched(std::function<void(ExchangeWatch::Ticket&)> hook);
    // A successful reply's body goes to `sink` as it arrives instead of into the callback's
    // text, which is then empty (see ReplySink). Other replies are read whole as before.
    void setReplySink(std::shared_ptr<NIMB::ReplySink> sink);
    // Whether a successful reply's body goes to a sink rather than into the callback's text.
    bool streamsReply() const;

    Poco::Net::HTTPRequest& getRequest();
    Poco::Net::HTTPResponse& getResponse();
    std::uint64_t getUserId() const;
    unsigned int getRetriesCount() const;
    ResultCallback getCallback() const;
    Poco::SharedPtr<Poco::Net::HTTPSClientSession> getUnderlyingSession() const;
    // Whether TLS verification is relaxed for this connection: only for a host the caller set
    // that is not the service's default host.
    bool isCustomHost() const;

    // Performs the exchange. True once a whole response arrived (whatever its status), false
    // when it failed. A failure is tried again only while the exchange has time left and only
    // when another attempt may change it: never once a reply has begun or a byte of a POST's
    // request has been written (the service may have carried it out), nor for a certificate
    // the policy rejects, a reply head that makes no sense or an exiting process. A POST whose
    // connection was refused or whose handshake failed sent nothing and is tried again. The
    // one reply sent for again is a first 401 for which the factory renews the challenge: the
    // service refused the request, so it carried nothing out.
    bool send();

    // The bounds of every exchange made from now on (process-wide).
    static void setBounds(const TransportBounds& bounds);
    static TransportBounds bounds();

    // Streaming path (no retries, no callback; exceptions go to the caller).
    Poco::SharedPtr<Poco::Net::HTTPSClientSession> getSession();
    std::ostream& getSendStream();
    // The reply to what went through getSendStream; throws Poco::NullPointerException before
    // getSendStream. Its body is the receive stream: a chunked one that ends before its last
    // chunk leaves it bad().
    NIMB::ReplyBody& receiveReply();
    std::istream& getReceiveStream();

    // ---- Kept for callers: the library itself never calls anything in this block.
    Poco::SharedPtr<Poco::Net::HTTPClientSession> getUnsecureSession();
    // ---- End of the block kept for callers.

    // Reports a transport failure to the callback: "name:<name>;message:<message>;retries:<n>"
    // with the status 9000 + code. Consumes the callback.
    void ErrorHandler(const std::string& name, const std::string& message, int code);

    // Stays false: the library leaves the process's TLS client defaults to the application
    // (it may use them for its own HTTPS) and hands its sessions contexts of its own.
    static std::atomic<bool> _ssl_manager_initialized;

private:
    friend class ConnectionFactory;  // copies its customHost flag into each new connection
    friend class RequestManager;     // keys its queue threads by requestId

    // The TLS context for this connection's host, shared by the process (TlsContexts):
    // verified against the system's CAs and the host name for the service's default host,
    // unverified for a host the caller chose.
    Poco::Net::Context::Ptr makeContext() const;
    // A session for one attempt, a kept one when `mayReuse` and the pool has one; once it has
    // connected (a kept one has), `watchTicket` watches its socket, first with the attempt's
    // deadline.
    Poco::SharedPtr<WatchedSession> openSession(bool mayReuse);
    // The exchange's deadline, shared with the challenge probe made for it.
    void setDeadline(std::chrono::steady_clock::time_point deadline);
    // Adds the digest authorisation when there is a challenge. The user name is quoted with
    // its quotes and backslashes escaped, as POCO does not, while the digest is computed from
    // the name itself.
    void authorise();
    // Throws Poco::InvalidArgumentException for a target that setUri refused.
    void requireSafeTarget() const;
    // The challenge to send again with after this reply, if it is a first 401 the factory
    // renews the challenge for.
    std::optional<std::string> renewedChallenge();
    void takeChallenge(const std::string& authInfo);
    // Hands the reply to the callback once; anything the callback throws stays here.
    void deliver(bool ok, std::string body, unsigned int status);

    bool customHost = false;
    Poco::Net::HTTPRequest request;
    Poco::Net::HTTPResponse response;
    Poco::Net::HTTPDigestCredentials credentials;
    Poco::Net::HTTPAuthenticationParams authParams;
    std::string challenge;  // what authParams was read from
    ChallengeRenewal challengeRenewal;  // set by the factory
    bool challengeRenewed = false;
    Poco::SharedPtr<Poco::Net::HTTPSClientSession> underlyingSession;
    std::unique_ptr<NIMB::ReplyBody> replyBody;  // of the streaming path; reads underlyingSession
    ResultCallback callback;
    std::shared_ptr<NIMB::ReplySink> replySink;
    std::function<void(ExchangeWatch::Ticket&)> watched;
    std::uint64_t userId;
    std::uint64_t contentSize = 0;
    unsigned int retriesCount = 0;
    unsigned int maxRetries = 10;
    NIMB::EventProtocol* delegate = nullptr;
    std::string hostName;
    std::string body;
    std::uint64_t requestId = 0;
    TransportBounds limits;  // taken when the connection is made
    std::chrono::steady_clock::time_point deadline;
    std::string refusedTarget;  // the last target setUri refused; empty when it took the last one
    bool targetRefused = false;
    bool attemptReused = false;         // the current attempt took a kept connection
    bool keptConnectionFailed = false;  // an earlier attempt's kept connection failed
    // Last: it is released before the sessions above are destroyed.
    ExchangeWatch::Ticket watchTicket;
};
