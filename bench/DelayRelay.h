/*
 * Connections pass through three layers: acceptLoop() turns each accepted socket into a Link, the
 * Link's thread waits out the handshake delay and connects onwards, and two Pipes then carry the
 * bytes, one per direction. A Pipe reads on one thread and writes on another, joined by a queue of
 * chunks stamped with the time they are due. An end of input travels through the same queue, so
 * closing is delayed like data. The destructor ends things in the reverse order: first the
 * acceptor, then the links.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vt::bench {

// A TCP relay that gives loopback a round trip: it accepts on `listenAddress`:443 and forwards
// each connection to `targetAddress`:443, holding a new connection one round trip before it
// connects onwards (the TCP handshake) and every chunk half a round trip in each direction.
// A TLS handshake through it then costs its real number of round trips, and so does each
// exchange. Bytes are delivered in order and never changed.
//
// Thread safety: made and destroyed on one thread; its own threads do the forwarding.
class DelayRelay {
public:
    using Clock = std::chrono::steady_clock;

    DelayRelay(const std::string& listenAddress, const std::string& targetAddress,
               std::chrono::milliseconds roundTrip)
        : target_(targetAddress), roundTrip_(roundTrip) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address = addressOf(listenAddress);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 128) != 0) {
            throw std::runtime_error("relay cannot listen on " + listenAddress + ": " + std::strerror(errno));
        }
        // Started in the constructor's body, when every member exists, including the mutex and the
        // list declared after the thread.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~DelayRelay() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        // Once the acceptor is joined no link can be added, so the list taken below is complete.
        acceptor_.join();
        ::close(listener_);
        std::vector<std::shared_ptr<Link>> links;
        {
            std::lock_guard<std::mutex> lock(linksMutex_);
            links.swap(links_);
        }
        // All links are told to stop before any is joined, so they wind down side by side rather
        // than one after another.
        for (auto& link : links) link->stop();
        for (auto& link : links) link->join();
    }

    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // Counts connections accepted since construction, ended ones included. The counter is atomic
    // because the acceptor may raise it during the read.
    std::size_t connections() const { return accepted_; }

private:
    static sockaddr_in addressOf(const std::string& text) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(443);
        ::inet_pton(AF_INET, text.c_str(), &address.sin_addr);
        return address;
    }

    // One direction: chunks read at once, written half a round trip after they came (and
    // not before `earliest`), in order.
    class Pipe {
    public:
        Pipe(int from, int to, Clock::duration delay, Clock::time_point earliest)
            : from_(from), to_(to), delay_(delay), earliest_(earliest) {}

        // Returns when the input ends or `stopping` is set, and only after the writer has
        // finished. The writer has its own thread so that waiting for one chunk does not hold up
        // reading the next: with a delay of 20 ms, chunks read at 0 and 5 ms leave at 20 and 25
        // ms.
        void run(const std::atomic<bool>& stopping) {
            std::thread writer([this] { writeLoop(); });
            std::vector<char> buffer(65536);
            for (;;) {
                pollfd readable{from_, POLLIN, 0};
                // The timeout bounds how long a set `stopping` can go unnoticed on a silent
                // connection to about 100 ms.
                const int ready = ::poll(&readable, 1, 100);
                if (stopping) break;
                if (ready <= 0) continue;
                const ssize_t got = ::recv(from_, buffer.data(), buffer.size(), 0);
                // Stamped right after the read, before waiting for the lock. The clock never runs
                // backwards, so due times never decrease and a plain first-in, first-out queue is
                // enough.
                const Clock::time_point due = std::max(Clock::now(), earliest_) + delay_;
                std::lock_guard<std::mutex> lock(queueMutex_);
                // A receive error is treated like an orderly end: what was read before it is still
                // delivered.
                if (got <= 0) {
                    queue_.push_back({due, std::string(), true});
                    changed_.notify_all();
                    break;
                }
                queue_.push_back({due, std::string(buffer.data(), static_cast<std::size_t>(got)), false});
                changed_.notify_all();
            }
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                // Leaving the loop through `stopping` queues no end, and without one the writer
                // would wait forever and the join below would hang. If the writer has already
                // taken its end, the extra one is simply left in the queue.
                if (queue_.empty() || !queue_.back().end) queue_.push_back({Clock::now(), std::string(), true});
                changed_.notify_all();
            }
            writer.join();
        }

    private:
        struct Chunk {
            Clock::time_point due;
            std::string bytes;
            bool end;
        };

        void writeLoop() {
            for (;;) {
                Chunk chunk;
                {
                    // The lock is held only to take the chunk, not through the sleep, so the
                    // reader can go on queueing.
                    std::unique_lock<std::mutex> lock(queueMutex_);
                    changed_.wait(lock, [this] { return !queue_.empty(); });
                    chunk = std::move(queue_.front());
                    queue_.pop_front();
                }
                std::this_thread::sleep_until(chunk.due);
                // Only the sending side is closed: the other direction may still have bytes on
                // their way.
                if (chunk.end) {
                    ::shutdown(to_, SHUT_WR);
                    return;
                }
                std::size_t sent = 0;
                while (sent < chunk.bytes.size()) {
                    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE
                    // that would end the process. A send may also take only part of the chunk,
                    // hence the loop.
                    const ssize_t wrote = ::send(to_, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                    if (wrote <= 0) {
                        ::shutdown(from_, SHUT_RD);
                        // Shutting down the read side above gives run() an end of input, so it
                        // does not go on reading for a writer that is gone.
                        return;
                    }
                    sent += static_cast<std::size_t>(wrote);
                }
            }
        }

        const int from_;
        const int to_;
        const Clock::duration delay_;
        const Clock::time_point earliest_;
        std::mutex queueMutex_;
        std::condition_variable changed_;
        std::deque<Chunk> queue_;
    };

    // One relayed connection.
    class Link {
    public:
        Link(int client, const std::string& target, std::chrono::milliseconds roundTrip)
            : client_(client) {
            // Taken at construction, so the time the thread needs to start is not added to the
            // round trip. With 40 ms, the client's first bytes are read at about 40 ms and passed
            // on at about 60, as over a real line.
            const Clock::time_point opened = Clock::now() + roundTrip;
            // The target is captured by value because the thread outlives the constructor's
            // arguments.
            thread_ = std::thread([this, target, roundTrip, opened] {
                std::this_thread::sleep_until(opened);
                server_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address = addressOf(target);
                if (::connect(server_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
                // Otherwise small chunks could be held back until earlier ones are acknowledged,
                // adding a delay that is not part of the round trip.
                const int yes = 1;
                ::setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                // The halves are whole milliseconds: 25 ms gives 12 each way.
                Pipe up(client_, server_, roundTrip / 2, opened);
                Pipe down(server_, client_, roundTrip / 2, opened);
                std::thread downward([this, &down] { down.run(stopping_); });
                up.run(stopping_);
                // Both pipes live on this thread's stack, so neither direction may still be
                // running when the scope ends.
                downward.join();
            });
        }
        // Requires join() first: the thread sets server_ and uses both sockets, and destroying a
        // running std::thread terminates the program.
        ~Link() {
            ::close(client_);
            if (server_ >= 0) ::close(server_);
        }
        void stop() {
            stopping_ = true;
            ::shutdown(client_, SHUT_RDWR);
        }
        void join() {
            if (thread_.joinable()) thread_.join();
        }

    private:
        const int client_;
        int server_ = -1;
        std::atomic<bool> stopping_{false};
        std::thread thread_;
    };

    void acceptLoop() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (stopping_) return;
                continue;
            }
            ++accepted_;
            auto link = std::make_shared<Link>(client, target_, roundTrip_);
            std::lock_guard<std::mutex> lock(linksMutex_);
            links_.push_back(std::move(link));
        }
    }

    const std::string target_;
    const std::chrono::milliseconds roundTrip_;
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::thread acceptor_;
    std::mutex linksMutex_;
    // Links stay here, finished ones too, until the relay is destroyed; their sockets are closed
    // then.
    std::vector<std::shared_ptr<Link>> links_;
};

}  // namespace vt::bench
