#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::testing {

// A multicast DNS responder for tests inside a private network (see PrivateNetwork.h): it
// listens on port 5353 for IPv4 and IPv6, joins the mDNS groups on every multicast interface,
// and answers each question it has a rule for by unicast to the question's source.
//
// Rules are fixed at construction; queries() may be read from any thread.
class MdnsResponder {
public:
    struct Record {
        std::string name;
        std::uint16_t type;
        std::vector<std::uint8_t> data;
    };
    // Question (type and name, with the trailing ".") -> what one answer message carries.
    struct Rule {
        std::uint16_t type;
        std::string name;
        std::vector<Record> answers;
        std::vector<Record> additionals;
    };
    struct Question {
        std::uint16_t type;
        std::string name;
        std::uint16_t rclass;
        bool operator==(const Question& other) const {
            return type == other.type && name == other.name && rclass == other.rclass;
        }
    };

    // Ready to answer when the constructor returns; fails the case if it cannot listen.
    explicit MdnsResponder(std::vector<Rule> rules);
    ~MdnsResponder();
    MdnsResponder(const MdnsResponder&) = delete;
    MdnsResponder& operator=(const MdnsResponder&) = delete;

    // The distinct queries received, by their questions, in order of first arrival. A query
    // reaches the responder once per socket of the asking client and may arrive twice over
    // the pair of links, so copies are counted once.
    std::vector<std::vector<Question>> queries() const;

private:
    void run();
    void answer(int socket);

    std::vector<Rule> rules_;
    int ipv4_ = -1;
    int ipv6_ = -1;
    int stopPipe_[2] = {-1, -1};
    mutable std::mutex queriesMutex_;  // guards queries_
    std::vector<std::vector<Question>> queries_;
    std::thread thread_;
};

}  // namespace vt::testing
