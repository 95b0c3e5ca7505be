#include "LocalService.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <csignal>
#include <map>
#include <mutex>
#include <utility>

#include "ServiceConnectionFactory.h"
#include "ServiceContract.h"
#include "ServiceCore.h"
#include "ServiceRequestHandlerFactory.h"
#include "TestCertificateAuthority.h"

namespace vt::testing {
namespace {

// Enough for tests that park many requests at once while others still get through, and for
// the push polls of many sessions at once: they hold a thread each, and the push ports keep
// them to fewer than this (PushPorts::kMostHeldPolls). Threads start only as needed.
constexpr int kServerThreads = 256;

// OpenSSL writes to its sockets with write(), so a client that vanishes before its answer
// is written would otherwise kill the whole test process with SIGPIPE.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

Poco::Net::Context::Ptr serverContext(const TestCertificateAuthority& certificates) {
    Poco::Net::Context::Ptr context = new Poco::Net::Context(
        Poco::Net::Context::TLS_SERVER_USE, "", "", "", Poco::Net::Context::VERIFY_NONE, 9, false,
        "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
    // The certificate and key as made rather than read back from their files: decoding the
    // PEM files cost more than making them.
    if (SSL_CTX_use_certificate(context->sslContext(), certificates.serverCertificate()) != 1 ||
        SSL_CTX_use_PrivateKey(context->sslContext(), certificates.serverKey()) != 1) {
        throw Poco::Net::SSLContextException("Cannot install the server certificate");
    }
    // The groups a client offers first, so that the service takes the cheapest key exchange
    // rather than making the client compute a second share.
    if (SSL_CTX_set1_groups_list(context->sslContext(), "X25519:P-256:X448:P-384") != 1) {
        throw Poco::Net::SSLContextException("Cannot set the key-exchange groups");
    }
    // The client resumes the latest session it got from a host, so one ticket after each
    // handshake is enough; the default two would be sealed, sent and read half for nothing.
    if (SSL_CTX_set_num_tickets(context->sslContext(), 1) != 1) {
        throw Poco::Net::SSLContextException("Cannot set the number of session tickets");
    }
    return context;
}

// The certificates for `address`, made once per process: the services a process starts one
// after another on its address all show the same certificate, from the same CA, as a service
// restarted on its host does. Each service still has a TLS context of its own, so that a
// session ticket of one is no good to the next. The files are removed when the process ends.
std::shared_ptr<const TestCertificateAuthority> certificatesFor(const std::string& address) {
    static std::mutex mutex;  // guards `made`
    static std::map<std::string, std::shared_ptr<const TestCertificateAuthority>> made;
    const std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const TestCertificateAuthority>& certificates = made[address];
    if (!certificates) certificates = std::make_shared<const TestCertificateAuthority>(address);
    return certificates;
}

}  // namespace

class LocalService::Impl {
public:
    Impl(std::string address, const std::string& certifiedAddress, bool freshChallenge,
         std::optional<KeptConnections> kept = std::nullopt)
        : address_(std::move(address)),
          certificates_(certificatesFor(certifiedAddress.empty() ? address_ : certifiedAddress)),
          core_(std::make_shared<ServiceCore>(ServiceContract::kDigestRealm, freshChallenge)),
          threads_("vt-local-service", 2, kServerThreads) {
        ignoreBrokenPipes();
        if (kept) core_->keepAliveSeconds = static_cast<long>(kept->announced.count());
        Reply challenge;
        challenge.status = 401;
        challenge.contentType.clear();
        challenge.headers.emplace_back("WWW-Authenticate",
                                       "Digest " + core_->digest.challengeParameters());
        core_->routes.add([challenge](const RecordedRequest& request) -> std::optional<Reply> {
            if (RequestMatch::rest("HEAD", "/v1/").matches(request)) {
                return challenge;
            }
            return std::nullopt;
        });

        Poco::Net::SecureServerSocket socket(serverContext(*certificates_));
        listener_ = socket;
        // Reusing the address lets a process whose pid repeats an old one bind while the
        // old connections linger; reusing the port would let two services share it.
        socket.bind(Poco::Net::SocketAddress(address_, 443), true, false);
        socket.listen(128);
        // A child process that a test starts must not keep the port bound after the service stops.
        ::fcntl(socket.impl()->sockfd(), F_SETFD, FD_CLOEXEC);

        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(kServerThreads);
        params->setMaxQueued(256);
        // Unless asked to keep connections, each closes after its answer, which frees the
        // thread at once instead of when an idle keep-alive times out.
        params->setKeepAlive(kept.has_value());
        if (kept) {
            params->setKeepAliveTimeout(
                Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(kept->closesAfter.count()) * 1000));
            params->setMaxKeepAliveRequests(0);  // 0: no limit
        }
        params->setTimeout(Poco::Timespan(30, 0));
        // A dispatcher thread that starts waiting just after the server stopped only notices
        // when its idle wait ends; a short wait keeps stopping fast.
        params->setThreadIdleTime(Poco::Timespan(0, 100000));
        // A plain TCP server with HTTP connections of its own making, so that a connection can
        // also be held before its TLS handshake.
        handlers_ = new ServiceRequestHandlerFactory(core_);
        server_ = std::make_unique<Poco::Net::TCPServer>(
            new ServiceConnectionFactory(core_, params, handlers_), threads_, socket, params);
        server_->start();
    }

    ~Impl() {
        // Parked and stalled requests must end before the threads can be joined.
        core_->scripts.shutDown();
        // The acceptor polls in quarter seconds; shutting the listening socket down wakes it
        // at once, so that stopping does not cost every test a quarter second.
        ::shutdown(listener_.impl()->sockfd(), SHUT_RDWR);
        server_->stop();
        handlers_->abortConnections();
        threads_.joinAll();
    }

    const std::string address_;
    const std::shared_ptr<const TestCertificateAuthority> certificates_;
    const std::shared_ptr<ServiceCore> core_;
    // Declared before the server, which uses it until it is destroyed.
    Poco::ThreadPool threads_;
    Poco::Net::ServerSocket listener_;  // shares the server's listening socket
    Poco::SharedPtr<ServiceRequestHandlerFactory> handlers_;
    std::unique_ptr<Poco::Net::TCPServer> server_;
};

LocalService::LocalService(std::string address) : LocalService(std::move(address), std::string()) {}

LocalService::LocalService(std::string address, const std::string& certifiedAddress)
    : impl_(std::make_unique<Impl>(std::move(address), certifiedAddress, false)) {}

LocalService::LocalService(std::string address, Restarted)
    : impl_(std::make_unique<Impl>(std::move(address), std::string(), true)) {}

LocalService::LocalService(std::string address, KeptConnections kept)
    : impl_(std::make_unique<Impl>(std::move(address), std::string(), false, kept)) {}

LocalService::~LocalService() = default;

std::size_t LocalService::connectionsAccepted() const { return impl_->core_->connectionsAccepted; }

std::size_t LocalService::connectionsClosed() const { return impl_->core_->connectionsClosed; }

std::size_t LocalService::connectionsResumed() const { return impl_->core_->connectionsResumed; }

const std::string& LocalService::address() const { return impl_->address_; }

std::string LocalService::caCertificatePath() const {
    return impl_->certificates_->caCertificatePath();
}

std::string LocalService::challengeParameters() const {
    return impl_->core_->digest.challengeParameters();
}

void LocalService::addUser(const std::string& userName, const std::string& password) {
    impl_->core_->digest.addUser(userName, password);
}

void LocalService::setRequireAuthentication(bool required) {
    impl_->core_->requireAuthentication = required;
}

void LocalService::setLowerCaseHeaderNames(bool lowerCase) {
    impl_->core_->lowerCaseHeaderNames = lowerCase;
}

void LocalService::route(Handler handler) { impl_->core_->routes.add(std::move(handler)); }

void LocalService::onRequest(const RequestMatch& match, Reply reply) {
    route([match, reply = std::move(reply)](const RecordedRequest& request) -> std::optional<Reply> {
        if (match.matches(request)) {
            return reply;
        }
        return std::nullopt;
    });
}

void LocalService::streamRoute(StreamClaim claims, StreamHandler handler) {
    impl_->core_->routes.addStreaming(std::move(claims), std::move(handler));
}

void LocalService::failWith(const RequestMatch& match, Reply reply, int times) {
    impl_->core_->scripts.answer(match, std::move(reply), times);
}

void LocalService::closeConnection(const RequestMatch& match, int times) {
    impl_->core_->scripts.closeConnection(match, times);
}

void LocalService::sendMalformed(const RequestMatch& match, int times) {
    Reply malformed;
    malformed.status = 200;
    malformed.body = "<<this is not XML";
    impl_->core_->scripts.answer(match, std::move(malformed), times);
}

void LocalService::stallHandshakes(int times) { impl_->core_->scripts.stallHandshakes(times); }

void LocalService::dropHandshakes(int times) { impl_->core_->scripts.dropHandshakes(times); }

void LocalService::neverAnswer(const RequestMatch& match, int times) {
    impl_->core_->scripts.neverAnswer(match, times);
}

void LocalService::trickle(const RequestMatch& match, std::chrono::milliseconds pace, int times) {
    impl_->core_->scripts.trickle(match, pace, times);
}

void LocalService::sendOversized(const RequestMatch& match, std::int64_t length, int times) {
    impl_->core_->scripts.oversize(match, length, times);
}

void LocalService::sendEndless(const RequestMatch& match, int times) {
    impl_->core_->scripts.endless(match, times);
}

void LocalService::announceLength(const RequestMatch& match, Reply reply, std::int64_t length,
                                  int times) {
    impl_->core_->scripts.announceLength(match, std::move(reply), length, times);
}

void LocalService::sendRaw(const RequestMatch& match, std::string bytes, int times) {
    impl_->core_->scripts.raw(match, std::move(bytes), times);
}

void LocalService::acceptAnySoapBody(const std::string& action) {
    impl_->core_->soapCheck.exempt(action);
}

void LocalService::stall(const RequestMatch& match, std::chrono::milliseconds delay) {
    impl_->core_->scripts.stall(match, delay);
}

void LocalService::delayAtRandom(std::uint32_t seed, std::chrono::milliseconds longest) {
    impl_->core_->scripts.delayAtRandom(seed, longest);
}

std::shared_ptr<HeldRequests> LocalService::hold(const RequestMatch& match) {
    return impl_->core_->scripts.hold(match);
}

std::shared_ptr<HeldRequests> LocalService::holdAnswer(const RequestMatch& match) {
    return impl_->core_->scripts.holdAnswer(match);
}

std::shared_ptr<LostAnswers> LocalService::carryOutThenAnswer(const RequestMatch& match,
                                                              Reply reply, int times) {
    ScriptBook::Decision decision;
    decision.outcome = ScriptBook::Outcome::Answer;
    decision.reply = std::move(reply);
    return impl_->core_->scripts.afterCarryingOut(match, std::move(decision), times);
}

std::shared_ptr<LostAnswers> LocalService::carryOutThenDrop(const RequestMatch& match, int times) {
    ScriptBook::Decision decision;
    decision.outcome = ScriptBook::Outcome::CloseConnection;
    return impl_->core_->scripts.afterCarryingOut(match, std::move(decision), times);
}

void LocalService::clearScripts() { impl_->core_->scripts.clear(); }

std::vector<RecordedRequest> LocalService::requests() const { return impl_->core_->log.requests(); }

std::size_t LocalService::requestCount() const { return impl_->core_->log.count(); }

std::size_t LocalService::requestCount(const RequestMatch& match) const {
    return impl_->core_->log.count(match);
}

std::size_t LocalService::requestCountExcept(const RequestMatch& match) const {
    return impl_->core_->log.countExcept(match);
}

bool LocalService::waitForRequests(const RequestMatch& match, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
    return impl_->core_->log.waitFor(match, count, timeout);
}

void LocalService::clearLog() { impl_->core_->log.clear(); }

void LocalService::keepNewestRequests(std::size_t newest) { impl_->core_->log.keepNewest(newest); }

std::size_t LocalService::maxInFlight() const { return impl_->core_->inFlight.maximum(); }

std::size_t LocalService::inFlight() const { return impl_->core_->inFlight.current(); }

std::vector<std::string> LocalService::inFlightRequests() const {
    return impl_->core_->inFlight.describe();
}

}  // namespace vt::testing
