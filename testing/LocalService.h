#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vt::testing {

// One request as the service received it, byte for byte.
struct RecordedRequest {
    std::string method;
    std::string uri;                                          // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers; // in order, names as sent
    std::string body;
    bool authenticated = false;  // carried a digest Authorization that verified
    std::string authenticatedUser;

    // First header with this name (case-insensitive), or nullopt.
    std::optional<std::string> header(const std::string& name) const;
    // Every value of headers with this name (case-insensitive), in order.
    std::vector<std::string> headerValues(const std::string& name) const;
    // The "soapAction" header, or empty for a request that has none.
    std::string soapAction() const;
};

// What the service answers. Built as Reply{status, body} (or with fewer or more fields).
struct Reply {
    Reply(int status = 200, std::string body = {}, std::string contentType = "text/xml",
          std::vector<std::pair<std::string, std::string>> headers = {})
        : status(status), body(std::move(body)), contentType(std::move(contentType)),
          headers(std::move(headers)) {}

    int status = 200;
    std::string body;
    std::string contentType = "text/xml";
    std::vector<std::pair<std::string, std::string>> headers;
};

// Which requests a scripted behaviour applies to. An empty field matches anything; `path`
// matches the URI's path (without query), or its prefix when `pathIsPrefix` is set;
// `bodyContains` a request whose body holds that text (to single out one item of many).
struct RequestMatch {
    std::string soapAction;
    std::string method;
    std::string path;
    bool pathIsPrefix = false;
    std::string bodyContains;

    static RequestMatch soap(std::string action);
    // A SOAP request of that action whose body holds `text`.
    static RequestMatch soap(std::string action, std::string text);
    static RequestMatch rest(std::string method, std::string path);
    static RequestMatch any();
    bool matches(const RecordedRequest& request) const;
};

// One exchange handed to a streaming route (LocalService::streamRoute): the route reads the
// request body and writes its answer itself.
class StreamExchange {
public:
    virtual ~StreamExchange() = default;
    // The request as logged: method, address and headers; `body` stays empty.
    virtual const RecordedRequest& request() const = 0;
    virtual std::istream& requestBody() = 0;
    // Sends the status line and headers and returns the stream for the body. A negative
    // `contentLength` announces none and sends the body chunked.
    virtual std::ostream& startReply(int status, const std::string& contentType,
                                     std::int64_t contentLength) = 0;
    // Writes body bytes straight to the connection after startReply with a Content-Length, one
    // TLS write each (a record of up to 16 KiB), rather than through the stream's 4 KiB buffer.
    // Not to be mixed with writes to the stream. Throws when the client has gone.
    virtual void writeBody(const char* data, std::size_t size) = 0;
    // A whole answer from memory.
    virtual void reply(const Reply& reply) = 0;
    // Sends what was written so far and drops the connection with a reset, so that the
    // client sees the body end early.
    virtual void abort() = 0;
    // Sends what was written so far and closes the connection in good order (TLS
    // close_notify, then FIN) without finishing the body: a chunked body simply stops, with
    // no last chunk and no reset.
    virtual void closeMidBody() = 0;
    // Whether the client has closed the connection (or sent more after its whole request,
    // which a client that waits for its answer only does as it closes), looked at without
    // waiting. For routes that hold a request until something happens.
    virtual bool clientGone() { return false; }
};

// A request parked by `hold` until the test lets it go.
class HeldRequests {
public:
    virtual ~HeldRequests() = default;
    // Waits until `count` matching requests are parked (false after the timeout).
    virtual bool waitForHeld(std::size_t count, std::chrono::milliseconds timeout) = 0;
    // Lets every parked request (and every later one) continue to its normal answer.
    virtual void release() = 0;
};

// The answers a carry-out script (carryOutThenAnswer, carryOutThenDrop) kept from the client:
// what each request it took had earned, in the order they were carried out. For a test that
// must know whether the service made the change the client was told nothing of.
class LostAnswers {
public:
    virtual ~LostAnswers() = default;
    virtual std::vector<Reply> earned() const = 0;
};

// An HTTPS server on a loopback address, port 443, with a certificate made by a throw-away
// CA when the process first starts a service on that address. It answers the digest
// challenge probe, checks digest authorisation,
// records every request and can be scripted to misbehave.
//
// Thread safety: every public member may be called from any thread while the server runs.
class LocalService {
public:
    using Handler = std::function<std::optional<Reply>(const RecordedRequest&)>;
    using StreamClaim = std::function<bool(const RecordedRequest& head)>;
    using StreamHandler = std::function<void(StreamExchange&)>;

    // Starts listening on `address`:443. Throws when the address cannot be bound.
    explicit LocalService(std::string address);
    // The same, with a server certificate that names `certifiedAddress` instead, to show a
    // client a certificate from the right CA for the wrong host.
    LocalService(std::string address, const std::string& certifiedAddress);
    // A service started again where one ran before: it hands out a challenge of its own, as
    // a restarted service does, so that a client still holding the old one is refused.
    struct Restarted {};
    LocalService(std::string address, Restarted);
    // A service that keeps connections open between requests: each answer announces
    // "Keep-Alive: timeout=<announced>", and a connection idle for `closesAfter` is closed
    // (in good order), whatever was announced.
    struct KeptConnections {
        std::chrono::seconds announced{5};
        std::chrono::milliseconds closesAfter{5000};
    };
    LocalService(std::string address, KeptConnections kept);
    ~LocalService();  // stops the server and releases held requests
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    const std::string& address() const;
    // PEM file of the CA that signed the server certificate (for tests that verify TLS).
    std::string caCertificatePath() const;
    // The parameter list of the challenge (what follows "Digest "). Every service of this
    // process hands out the same nonce and opaque value (a Restarted one aside), so that the
    // tests that start service after service on one address see no restart.
    std::string challengeParameters() const;

    // Digest users. The password is whatever the client uses as the digest password.
    void addUser(const std::string& userName, const std::string& password);
    // When set, requests without a valid Authorization (other than the probe) get 401.
    void setRequireAuthentication(bool required);

    // On: every answer sent whole spells its header names in lower case, as fronts speaking
    // HTTP/2 do. Answers trickled, mislabelled or written raw keep their spelling.
    void setLowerCaseHeaderNames(bool lowerCase);

    // Endpoints. Handlers are tried newest first; the first that returns a reply answers.
    // Unanswered requests get 404 with an empty body. The probe HEAD "/v1/" is built in as
    // the oldest route, so a newer route (even one matching any request) answers it instead.
    void route(Handler handler);
    void onRequest(const RequestMatch& match, Reply reply);  // fixed answer
    // A route for content too large to hold in memory and for answers that break HTTP on
    // purpose. `claims` sees the request before its body is read; a claimed request goes to
    // `handler` unread and is logged without its body. Scripts and the authentication check
    // apply as to any request (a scripted answer comes after the body has been read and
    // dropped). Streaming routes are tried newest first, before the plain routes.
    void streamRoute(StreamClaim claims, StreamHandler handler);

    // A SOAP request (one with a "soapAction" header and a body) whose body element is not
    // named as its action gets a 400 fault before any route sees it; `action` is let through
    // with any body.
    void acceptAnySoapBody(const std::string& action);

    // Scripted misbehaviour; each applies before the routes and the authentication check, and
    // to the probe too. Holds and stalls delay a request; then the oldest of the answering
    // scripts below that matches and has turns left decides. All of them but trickle answer
    // after the whole request has been read.
    void failWith(const RequestMatch& match, Reply reply, int times = -1);  // -1: for ever
    // Drops the connection with a reset, without any reply.
    void closeConnection(const RequestMatch& match, int times = -1);
    void sendMalformed(const RequestMatch& match, int times = -1);          // 200, not XML
    // Keeps the connection open and silent until the client gives up or the service stops.
    void neverAnswer(const RequestMatch& match, int times = -1);
    // The answer the request would get, its head at once and its body one byte per `pace`.
    void trickle(const RequestMatch& match, std::chrono::milliseconds pace, int times = -1);
    // 200 "text/xml" with a Content-Length of `length` and that many filler bytes.
    void sendOversized(const RequestMatch& match, std::int64_t length, int times = -1);
    // 200 "text/xml" with a chunked body that goes on until the client stops reading.
    void sendEndless(const RequestMatch& match, int times = -1);
    // `reply` with a Content-Length of `length` instead of its body's size: the whole body
    // goes out (also past a shorter length) and the connection closes in good order.
    void announceLength(const RequestMatch& match, Reply reply, std::int64_t length, int times = -1);
    // `bytes` as the whole answer, status line and headers included, then a close in good
    // order: for answers that are not HTTP at all.
    void sendRaw(const RequestMatch& match, std::string bytes, int times = -1);
    void stall(const RequestMatch& match, std::chrono::milliseconds delay); // wait, then answer
    // Every request waits a random time up to `longest` before it is decided (0: no more),
    // the times drawn from a generator seeded with `seed`: requests a client has out at once
    // then overlap here, and are carried out, and answered, in an order of chance. Each is
    // carried out just before its answer goes, so the service applies requests in the order
    // it answers them.
    void delayAtRandom(std::uint32_t seed, std::chrono::milliseconds longest);
    // The next `times` connections (-1: all, 0: none any more) are accepted but never get
    // a TLS handshake; they end when the client gives up. Nothing reaches the log.
    void stallHandshakes(int times = -1);
    // The next `times` connections (-1: all, 0: none any more) are reset during the TLS
    // handshake, once the client's hello has arrived: no request can have been sent on them.
    // Nothing reaches the log.
    void dropHandshakes(int times = -1);
    std::shared_ptr<HeldRequests> hold(const RequestMatch& match);
    // A matching request is carried out at once (its changes are the service's), and its
    // answer waits until released: for a client that learns of a change by another way first.
    std::shared_ptr<HeldRequests> holdAnswer(const RequestMatch& match);
    // A matching request is carried out (its changes are the service's, told on the push
    // ports), and then answered with `reply`, or its connection dropped, in place of its own
    // answer: a front whose read timeout is shorter than the service takes. After any answer
    // hold. What the requests had earned is kept in the returned record.
    std::shared_ptr<LostAnswers> carryOutThenAnswer(const RequestMatch& match, Reply reply,
                                                    int times = -1);
    std::shared_ptr<LostAnswers> carryOutThenDrop(const RequestMatch& match, int times = -1);
    void clearScripts();

    // The log.
    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::size_t requestCount(const RequestMatch& match) const;
    // The requests that do not match, counted at one moment (without copying the log).
    std::size_t requestCountExcept(const RequestMatch& match) const;
    // Waits until the log holds at least `count` matching requests (false after the timeout).
    // Requests are logged on arrival, before any hold or stall.
    bool waitForRequests(const RequestMatch& match, std::size_t count,
                         std::chrono::milliseconds timeout) const;
    void clearLog();
    // Keeps only the newest `newest` requests in the log from now on (0: all, as at the
    // start), for a service that runs for long.
    void keepNewestRequests(std::size_t newest);
    // TCP connections accepted so far, and those of them closed (each closed once the client
    // can see it).
    std::size_t connectionsAccepted() const;
    std::size_t connectionsClosed() const;
    // Of the closed connections, those whose TLS session was a resumed one.
    std::size_t connectionsResumed() const;
    std::size_t maxInFlight() const;  // most requests being handled at once so far
    std::size_t inFlight() const;     // requests being handled now
    // One line for each request being handled now, oldest first: what it is, how long it has
    // been in flight, what the service is doing with it, and the state of both ends of its
    // connection; for a test to say which request was left over.
    std::vector<std::string> inFlightRequests() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// A loopback address that no other process of this machine picks: derived from the pid.
// `index` (0, 1 or 2) gives the process further addresses of its own, for a second host.
std::string uniqueLoopbackAddress(unsigned index = 0);

// `text` with the five XML special characters escaped and tab, line feed and carriage return
// written as character references, for elements and attributes alike.
std::string xmlEscaped(const std::string& text);

// Whether XML can carry `text`: valid UTF-8 holding only characters XML 1.0 allows. The
// service stores no name that fails, or its listings would stop parsing.
bool isXmlText(const std::string& text);

// SOAP fault body in the shape the client's fault reader reads.
std::string soapFault(int code, const std::string& faultString, const std::string& description,
                      const std::string& detailText);

}  // namespace vt::testing
