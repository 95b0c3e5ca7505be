#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/Session.h>
#include <Poco/SharedPtr.h>

#include "Network/WatchedSession.h"
#include "threads/Mutex.h"

// Included, not declared: a Poco::SharedPtr deletes with the type seen where its last
// reference goes, and a session dropped where WatchedSession is incomplete is freed without
// its destructor (its socket left open). The linker may pick that copy of the deleting code
// for the whole program.

// The connections kept open between exchanges, a few per host, and the TLS session each host
// last gave, so that one exchange after another costs one round trip rather than a TCP
// connect, a TLS handshake and the exchange. A host is a name and whether its TLS is relaxed:
// a connection made with one mode never serves the other.
//
// A kept connection is closed before the server would close it: after the idle time the
// server's "Keep-Alive: timeout=" allows less a margin, and never later than kIdleBound. No
// thread watches the clock for that: every take and give-back closes the connections of every
// host whose time has run out, so none of them is left open for long while the pool is in
// use, and the end of a session or of the process closes the rest: the process's end closes
// them by itself, whether or not operation threads ever ran, and keeps none from then on. One
// that the server has closed meanwhile (or that has anything unread) is never handed out.
// Nothing here decides whether a request may go again after its kept connection failed:
// Connection does, from what the request changes.
//
// Thread safety: safe for concurrent use; `keptMutex` guards `hosts`. No socket is closed under
// it. Never destroyed: operation threads may give connections back while the process exits.
class ConnectionPool {
public:
    // At most this many idle connections per host; a connection given back beyond it closes.
    static constexpr std::size_t kIdlePerHost = 8;
    // The longest a connection stays idle, whatever the server announces.
    static constexpr std::chrono::milliseconds kIdleBound{4000};

    static ConnectionPool& instance();

    // A kept connection to `host` that is still open, or null. The caller owns it until it
    // gives it back.
    Poco::SharedPtr<WatchedSession> take(const std::string& host, bool relaxed);
    // The connection one attempt goes on: a kept one when `mayReuse` and the pool has one,
    // watched by `watch` from now on; else a new one under `context`, offering the host's TLS
    // session, watched from its TCP connect, so that the connect and the handshake are bounded
    // like the request. `reused` says which.
    struct Opened {
        Poco::SharedPtr<WatchedSession> session;
        bool reused = false;
    };
    Opened open(const std::string& host, bool relaxed, bool mayReuse,
                const Poco::Net::Context::Ptr& context, const WatchedSession::Connected& watch);
    // After a whole reply on `session`: remembers its TLS session for the host's next new
    // connection, and keeps the connection when the reply lets it stay open (otherwise it
    // closes as `session` goes).
    void giveBack(const std::string& host, bool relaxed, Poco::SharedPtr<WatchedSession> session,
                  const Poco::Net::HTTPResponse& reply);
    // The TLS session a new connection to `host` offers to resume, or null.
    Poco::Net::Session::Ptr resumable(const std::string& host, bool relaxed);
    // Closes the host's idle connections: one of them failed, so the others are likely gone
    // too (a server that restarted).
    void forget(const std::string& host, bool relaxed);
    // Closes every idle connection (a session's end).
    void closeIdle();
    // Closes every idle connection and keeps none from now on: the process is exiting.
    void closeForGood();
    // Idle connections kept now, for every host.
    std::size_t idleCount();

    // How long a connection that got `reply` may stay idle; zero when it must not be kept.
    static std::chrono::milliseconds idleTimeFor(const Poco::Net::HTTPResponse& reply);

private:
    ConnectionPool() = default;

    using Clock = std::chrono::steady_clock;
    struct Idle {
        Poco::SharedPtr<WatchedSession> session;
        Clock::time_point closeAt;
    };
    struct Host {
        std::deque<Idle> idle;  // most recently used last
        Poco::Net::Session::Ptr resumable;
    };
    static std::string keyOf(const std::string& host, bool relaxed);
    // Moves every idle connection of every host whose time has run out by `now` to `done`,
    // to be closed after the lock.
    void takeExpired(Clock::time_point now, std::vector<Poco::SharedPtr<WatchedSession>>& done)
        REQUIRES(keptMutex);

    NIMB::Mutex keptMutex;
    std::map<std::string, Host> hosts GUARDED_BY(keptMutex);
    bool closedForGood GUARDED_BY(keptMutex) = false;
};
