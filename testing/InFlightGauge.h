#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vt::testing {

struct RecordedRequest;

// Counts the requests being handled at once and remembers the most seen. Each request in
// flight also says what it is, on which connection, and what its handler is doing, so that a
// test that finds one left over can tell which it is and where it waits.
//
// Thread safety: safe for concurrent use.
class InFlightGauge {
public:
    // Counts one request for as long as it lives. Its notes are made by the request's thread.
    class Scope {
    public:
        // `local` and `peer`: the connection's two addresses, "a.b.c.d:port".
        Scope(InFlightGauge& gauge, std::string local, std::string peer);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        // The request, once its head has been read.
        void identify(const RecordedRequest& request);
        // What the handler does from now on ("held or stalled by a script", "sending the body").
        void stage(const char* what);

    private:
        InFlightGauge& gauge_;
        std::uint64_t id_ = 0;
    };

    std::size_t current() const;
    std::size_t maximum() const;
    // One line per request in flight, oldest first: method, path, action, how long it has
    // been in flight, what its handler is doing and the kernel's view of its connection.
    std::vector<std::string> describe() const;

private:
    struct Entry {
        std::string request = "(head not read yet)";
        const char* stage = "reading the head";
        std::chrono::steady_clock::time_point since;
        std::string local;
        std::string peer;
    };

    mutable std::mutex countsMutex_;  // guards every field below
    std::size_t current_ = 0;
    std::size_t maximum_ = 0;
    std::uint64_t lastId_ = 0;
    std::map<std::uint64_t, Entry> entries_;
};

}  // namespace vt::testing
