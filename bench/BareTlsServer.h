/*
 * Each connection gets one canned HTTP reply over TLS and is then dropped. The constructor does
 * all the setup and starts one thread running serve(), which completes the handshake, hands the
 * connection to answer() for a single request and closes it. answer() sends through writeAll(),
 * which reports a failed write with an exception that serve() catches. Context, listener and
 * pattern are ready before the thread starts and outlive it, so they need no lock; the stopping
 * flag is what the two threads share while it runs.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServiceContract.h"
#include "TestCertificateAuthority.h"

namespace vt::bench {

// The least an HTTPS server can do, as the ceiling of what one TLS stream carries on this
// machine: a loopback listener on port 443 that serves one connection at a time and answers
//   HEAD  with a digest challenge (the client's probe),
//   POST  by reading and dropping the announced body, then a one-entry Atom feed,
//   GET   with `downloadSize` bytes of a fixed pattern, in 16 KiB TLS records,
// each followed by close. No hashing, no storage, no HTTP library.
//
// Thread safety: the accepting thread is its own; the public members only read.
class BareTlsServer {
public:
    // Throws std::runtime_error when TLS or the listener cannot be set up. The thread starts last,
    // so neither of those failures leaves it running. On return the socket is already listening,
    // so a client may connect before the thread reaches accept().
    BareTlsServer(std::string address, std::uint64_t downloadSize)
        : address_(std::move(address)), certificates_(address_), downloadSize_(downloadSize) {
        context_ = SSL_CTX_new(TLS_server_method());
        // The certificate goes in before the key, because OpenSSL checks a key against the
        // certificate already loaded.
        if (context_ == nullptr ||
            SSL_CTX_use_certificate_chain_file(context_, certificates_.serverCertificatePath().c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_, certificates_.serverKeyPath().c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_set1_groups_list(context_, "X25519:P-256") != 1) {
            throw std::runtime_error("bare TLS server: cannot set up TLS");
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The server closes its connections itself, which can leave them in TIME_WAIT on port 443;
        // without this option a new server on the same address could then fail to bind.
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(443);
        if (::inet_pton(AF_INET, address_.c_str(), &where.sin_addr) != 1 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 16) != 0) {
            ::close(listener_);
            SSL_CTX_free(context_);
            throw std::runtime_error("bare TLS server: cannot listen on " + address_);
        }
        pattern_.resize(kRecord);
        // Values wrap modulo 256: the pattern starts 7, 138, 13 (2 * 131 + 7 = 269, less 256). As
        // 131 is odd, it runs through 256 different bytes before it repeats.
        for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<char>(i * 131 + 7);
        thread_ = std::thread([this] { serve(); });
    }

    ~BareTlsServer() {
        // The flag goes up before the wake-up, so that serve() finds it set when accept() fails
        // and returns instead of trying again. The listener and the context are released after the
        // join because serve() uses both until it returns.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }

    BareTlsServer(const BareTlsServer&) = delete;
    BareTlsServer& operator=(const BareTlsServer&) = delete;

    // The reference points into this object and is valid only as long as the server lives.
    const std::string& address() const { return address_; }
    const std::string& caCertificatePath() const { return certificates_.caCertificatePath(); }

private:
    // The most plaintext one TLS record can carry, so a full write fills a record exactly. It is
    // also the size of the read buffer and of the pattern.
    static constexpr std::size_t kRecord = 16384;

    void serve() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                if (stopping_) return;
                continue;
            }
            SSL* tls = SSL_new(context_);
            // The SSL object does not own a descriptor set this way, so SSL_free leaves it open
            // and it is closed separately below.
            SSL_set_fd(tls, client);
            if (SSL_accept(tls) == 1) {
                try {
                    answer(tls);
                } catch (const std::exception&) {
                    // The client went away; the next one is served all the same.
                }
                SSL_shutdown(tls);
            }
            SSL_free(tls);
            // OpenSSL queues errors per thread, and this thread serves every connection; what a
            // failed one leaves behind must not carry over to the next.
            ERR_clear_error();
            ::close(client);
        }
    }

    // Returns only when all bytes are written and throws otherwise, which spares answer() a check
    // after each write. Capping each write at kRecord also keeps the length within int.
    static void writeAll(SSL* tls, const char* data, std::size_t size) {
        while (size > 0) {
            const int sent = SSL_write(tls, data, static_cast<int>(std::min(size, kRecord)));
            if (sent <= 0) throw std::runtime_error("write failed");
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
    }

    void answer(SSL* tls) {
        std::vector<char> buffer(kRecord);
        std::string head;
        std::size_t end = std::string::npos;
        while ((end = head.find("\r\n\r\n")) == std::string::npos) {
            const int got = SSL_read(tls, buffer.data(), static_cast<int>(buffer.size()));
            // A client that closes or fails before the blank line gets no reply. The size is
            // checked before the append, so a head may pass 65536 bytes by one read before it is
            // given up.
            if (got <= 0 || head.size() > 65536) return;
            head.append(buffer.data(), static_cast<std::size_t>(got));
        }
        // Body bytes may arrive in the same read as the head. With 1000 bytes read and the blank
        // line found at 496, the head takes 500 and 500 already count as body. This must be
        // computed before the resize cuts them off.
        std::uint64_t bodyReceived = head.size() - (end + 4);
        head.resize(end + 2);
        const std::string method = head.substr(0, head.find(' '));
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::uint64_t contentLength = 0;
        const auto field = lower.find("\r\ncontent-length:");
        // 17 is the length of the searched text, line break included. stoull skips the blanks
        // before the number and stops at the line end; a value that is no number throws, and
        // serve() drops the connection. Without the header the length stays 0.
        if (field != std::string::npos) contentLength = std::stoull(lower.substr(field + 17));

        if (method == "HEAD") {
            const std::string reply = std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"") +
                                      ServiceContract::kDigestRealm +
                                      "\", nonce=\"bare\", opaque=\"bare\", qop=\"auth\", algorithm=MD5\r\n"
                                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
            writeAll(tls, reply.data(), reply.size());
        } else if (method == "POST") {
            // The body is read to its end before the reply, as a real upload would be; the content
            // is overwritten in the buffer and only its size counts.
            while (bodyReceived < contentLength) {
                const int got = SSL_read(tls, buffer.data(), static_cast<int>(buffer.size()));
                if (got <= 0) return;
                bodyReceived += static_cast<std::uint64_t>(got);
            }
            const std::string feed =
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\" "
                            "xmlns:dc=\"") +
                ServiceContract::kDirectoryNamespace +
                "\"><atom:entry><atom:title>bare</atom:title><atom:link rel=\"edit-media\" "
                "href=\"/v1/documents/1/1/1\" type=\"application/octet-stream\" length=\"" +
                std::to_string(contentLength) +
                "\"/><dc:folder>1</dc:folder><dc:document>1</dc:document><atom:id>urn:document:1</atom:id>"
                "</atom:entry></atom:feed>";
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/atom+xml\r\nContent-Length: " +
                                      std::to_string(feed.size()) + "\r\nConnection: close\r\n\r\n" + feed;
            writeAll(tls, reply.data(), reply.size());
        } else if (method == "GET") {
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(downloadSize_) + "\r\nConnection: close\r\n\r\n";
            writeAll(tls, reply.data(), reply.size());
            for (std::uint64_t sent = 0; sent < downloadSize_;) {
                // A downloadSize_ of 40000 goes out as 16384, 16384 and 7232 bytes. Each step
                // starts at the head of the pattern, and as 16384 is a multiple of 256 the byte
                // sequence runs on without a break.
                const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(kRecord, downloadSize_ - sent));
                writeAll(tls, pattern_.data(), step);
                sent += step;
            }
        } else {
            const std::string reply = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            writeAll(tls, reply.data(), reply.size());
        }
    }

    // Must stay declared before certificates_, which is constructed from it: members are
    // initialized in declaration order.
    const std::string address_;
    const vt::testing::TestCertificateAuthority certificates_;
    const std::uint64_t downloadSize_;
    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    std::vector<char> pattern_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vt::bench
