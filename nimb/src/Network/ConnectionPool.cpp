#include "Network/ConnectionPool.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include <poll.h>

#include <openssl/ssl.h>

#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>

#include "Network/WatchedSession.h"

namespace {

// Whether a kept connection can carry a request: still connected, and nothing has come
// since its last reply. Anything readable on an idle connection is the server's close (its
// close_notify or FIN) or bytes no request asked for; either way the connection is done.
bool stillOpen(WatchedSession& session) {
    if (!session.connected()) return false;
    pollfd idle{session.socket().impl()->sockfd(), POLLIN | POLLRDHUP, 0};
    return ::poll(&idle, 1, 0) == 0;
}

// The "timeout=" of a Keep-Alive header, in seconds: 0 when its "max=" leaves no request
// (the server closes after this one), -1 when it names no timeout.
long announcedTimeout(const std::string& keepAlive) {
    Poco::StringTokenizer parts(keepAlive, ",", Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    long timeout = -1;
    for (const std::string& part : parts) {
        const std::size_t equals = part.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = Poco::trim(part.substr(0, equals));
        int value = 0;
        if (!Poco::NumberParser::tryParse(Poco::trim(part.substr(equals + 1)), value)) continue;
        if (Poco::icompare(name, "timeout") == 0) timeout = value < 0 ? 0 : value;
        if (Poco::icompare(name, "max") == 0 && value <= 0) return 0;
    }
    return timeout;
}

// Closes the kept connections when the process exits. Made when the first connection is
// given back, so after TLS and POCO set up what a connection needs (their own exit work
// runs later than this) and a TLS session can still say goodbye.
struct ClosedAtExit {
    ~ClosedAtExit() { ConnectionPool::instance().closeForGood(); }
};

}  // namespace

ConnectionPool& ConnectionPool::instance() {
    static ConnectionPool* const pool = new ConnectionPool;
    return *pool;
}

std::string ConnectionPool::keyOf(const std::string& host, bool relaxed) {
    return (relaxed ? "relaxed " : "verified ") + host;
}

std::chrono::milliseconds ConnectionPool::idleTimeFor(const Poco::Net::HTTPResponse& reply) {
    // Only a reply whose end was known from its own framing leaves the connection at a
    // request's start; one read up to the close leaves nothing to keep.
    if (!reply.getKeepAlive()) return std::chrono::milliseconds(0);
    if (!reply.hasContentLength() && !reply.getChunkedTransferEncoding()) {
        return std::chrono::milliseconds(0);
    }
    std::chrono::milliseconds idle = kIdleBound;
    if (reply.has("Keep-Alive")) {
        const long seconds = announcedTimeout(reply.get("Keep-Alive"));
        if (seconds == 0) return std::chrono::milliseconds(0);
        if (seconds > 0) {
            // A margin for the request in flight when the server's clock runs out: a second,
            // or half of a shorter timeout.
            const std::chrono::milliseconds announced(seconds * 1000);
            const std::chrono::milliseconds margin = std::min<std::chrono::milliseconds>(
                std::chrono::milliseconds(1000), announced / 2);
            idle = std::min(idle, announced - margin);
        }
    }
    return idle;
}

ConnectionPool::Opened ConnectionPool::open(const std::string& host, bool relaxed, bool mayReuse,
                                            const Poco::Net::Context::Ptr& context,
                                            const WatchedSession::Connected& watch) {
    Opened opened;
    if (mayReuse) opened.session = take(host, relaxed);
    if (!opened.session.isNull()) {
        opened.reused = true;
        opened.session->beginRequest();
        opened.session->watchWith(watch);
        watch(opened.session->descriptor());
    } else {
        opened.session = new WatchedSession(host, 443, context, watch, resumable(host, relaxed));
    }
    return opened;
}

Poco::SharedPtr<WatchedSession> ConnectionPool::take(const std::string& host, bool relaxed) {
    std::vector<Poco::SharedPtr<WatchedSession>> done;  // closed after the lock
    Poco::SharedPtr<WatchedSession> found;
    {
        NIMB::MutexLock lock(keptMutex);
        const Clock::time_point now = Clock::now();
        takeExpired(now, done);
        const auto at = hosts.find(keyOf(host, relaxed));
        if (at == hosts.end()) return found;
        std::deque<Idle>& idle = at->second.idle;
        while (!idle.empty() && found.isNull()) {
            Idle last = std::move(idle.back());
            idle.pop_back();
            if (last.closeAt > now && stillOpen(*last.session)) {
                found = std::move(last.session);
            } else {
                done.push_back(std::move(last.session));
            }
        }
    }
    return found;
}

void ConnectionPool::giveBack(const std::string& host, bool relaxed,
                              Poco::SharedPtr<WatchedSession> session,
                              const Poco::Net::HTTPResponse& reply) {
    static ClosedAtExit closedAtExit;
    // Read after the reply: a TLS 1.3 server's tickets come after its handshake, and the
    // reply has been read past them.
    Poco::Net::Session::Ptr tls = Poco::Net::SecureStreamSocket(session->socket()).currentSession();
    const std::chrono::milliseconds idleTime = idleTimeFor(reply);
    bool keep = idleTime.count() > 0 && session->connected();
    std::vector<Poco::SharedPtr<WatchedSession>> dropped;  // closed after the lock
    Poco::Net::Session::Ptr replaced;
    NIMB::MutexLock lock(keptMutex);
    keep = keep && !closedForGood;  // a process that exits keeps nothing
    const Clock::time_point now = Clock::now();
    takeExpired(now, dropped);
    Host& kept = hosts[keyOf(host, relaxed)];
    if (!tls.isNull() && SSL_SESSION_is_resumable(tls->sslSession()) == 1) {
        replaced = std::move(kept.resumable);
        kept.resumable = std::move(tls);
    }
    if (!keep) return;
    session->watchWith(nullptr);
    kept.idle.push_back(Idle{session, now + idleTime});
    if (kept.idle.size() > kIdlePerHost) {
        dropped.push_back(std::move(kept.idle.front().session));
        kept.idle.pop_front();
    }
    // `dropped` and `replaced` go after the lock (declared before it).
}

void ConnectionPool::takeExpired(Clock::time_point now, std::vector<Poco::SharedPtr<WatchedSession>>& done) {
    for (auto& [key, kept] : hosts) {
        std::deque<Idle>& idle = kept.idle;
        const auto expired = std::stable_partition(idle.begin(), idle.end(),
                                                   [now](const Idle& entry) { return entry.closeAt <= now; });
        for (auto it = idle.begin(); it != expired; ++it) done.push_back(std::move(it->session));
        idle.erase(idle.begin(), expired);
    }
}

Poco::Net::Session::Ptr ConnectionPool::resumable(const std::string& host, bool relaxed) {
    NIMB::MutexLock lock(keptMutex);
    const auto at = hosts.find(keyOf(host, relaxed));
    return at == hosts.end() ? Poco::Net::Session::Ptr() : at->second.resumable;
}

void ConnectionPool::forget(const std::string& host, bool relaxed) {
    std::deque<Idle> done;
    NIMB::MutexLock lock(keptMutex);
    const auto at = hosts.find(keyOf(host, relaxed));
    if (at != hosts.end()) done.swap(at->second.idle);
}

void ConnectionPool::closeIdle() {
    std::vector<std::deque<Idle>> done;
    NIMB::MutexLock lock(keptMutex);
    for (auto& [key, kept] : hosts) {
        done.push_back(std::move(kept.idle));
        kept.idle.clear();
    }
}

void ConnectionPool::closeForGood() {
    {
        NIMB::MutexLock lock(keptMutex);
        closedForGood = true;
    }
    closeIdle();
}

std::size_t ConnectionPool::idleCount() {
    NIMB::MutexLock lock(keptMutex);
    std::size_t count = 0;
    for (const auto& [key, kept] : hosts) count += kept.idle.size();
    return count;
}
