/*
 * Turns the kernel's text table of IPv4 sockets into one sentence about both ends of a connection.
 * The two endpoints are first respelled as the table writes them, so that rows match by plain
 * string comparison. The table is then searched twice, once with the pair in each order, because
 * each socket has a row seen from its own side. A matching row gives the state, the queue sizes
 * and an inode, which leads to the descriptors under /proc/self/fd. An end without a row is
 * reported as gone.
 */
#include "ConnectionTable.h"

#include <arpa/inet.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace vt::testing {
namespace {

// The kernel writes an IPv4 endpoint as the address's four bytes in memory order, as hex,
// a colon and the port in hex: "0100007F:1F90" for 127.0.0.1:8080.
std::optional<std::string> kernelSpelling(const std::string& endpoint) {
    const auto colon = endpoint.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    in_addr address{};
    if (::inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &address) != 1) {
        return std::nullopt;
    }
    unsigned long port = 0;
    try {
        port = std::stoul(endpoint.substr(colon + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04lX", static_cast<unsigned>(address.s_addr), port);
    return std::string(text);
}

const char* stateName(unsigned state) {
    // The kernel's state numbers start at 1, so slot 0 is a filler: "0A" is 10, LISTEN. Numbers
    // past the table give "?".
    static const char* const kNames[] = {"?",          "ESTABLISHED", "SYN_SENT",  "SYN_RECV",
                                         "FIN_WAIT1",  "FIN_WAIT2",   "TIME_WAIT", "CLOSE",
                                         "CLOSE_WAIT", "LAST_ACK",    "LISTEN",    "CLOSING"};
    return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : "?";
}

// The descriptors of this process that hold the socket `inode`, as " 7 12", or empty.
std::string descriptorsHolding(const std::string& inode) {
    const std::string target = "socket:[" + inode + "]";
    std::string found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        // A descriptor may close between the listing and this read; a failed read skips that entry
        // alone.
        std::error_code unreadable;
        const auto link = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && link.string() == target) found += " " + entry.path().filename().string();
    }
    return found;
}

// The line of the socket from `from` to `to`, as the kernel spells them, described.
std::optional<std::string> socketLine(const std::string& from, const std::string& to) {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
        // The extraction order must follow the table's columns, since the inode is found by
        // position.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeouts >> inode;
        if (local != from || remote != to) continue;
        const auto colon = queues.find(':');
        // The field is the send and receive queue in hex: "00000000:0000000A" means 0 bytes unsent
        // and 10 unread.
        const unsigned long unsent = std::stoul(queues.substr(0, colon), nullptr, 16);
        const unsigned long unread = std::stoul(queues.substr(colon + 1), nullptr, 16);
        std::ostringstream out;
        out << stateName(static_cast<unsigned>(std::stoul(state, nullptr, 16))) << ", " << unsent
            << " bytes sent or queued but not acknowledged, " << unread << " unread, "
            // A socket no descriptor holds any more (closed, lingering) has no inode.
            << (inode == "0" ? "no descriptor holds it" : "held by a descriptor");
        if (inode != "0") {
            const std::string descriptors = descriptorsHolding(inode);
            out << (descriptors.empty() ? " of another process" : " of this process:" + descriptors);
        }
        return out.str();
    }
    return std::nullopt;
}

}  // namespace

std::string ConnectionTable::describe(const std::string& local, const std::string& peer) {
    const auto localSpelling = kernelSpelling(local);
    const auto peerSpelling = kernelSpelling(peer);
    if (!localSpelling || !peerSpelling) {
        return "connection " + local + " <- " + peer + " (not IPv4: no kernel view)";
    }
    const auto ends = [](const std::optional<std::string>& end) {
        return end ? *end : std::string("gone");
    };
    // Each end comes from its own reading of the table, so the two may differ by a moment on a
    // busy connection.
    return "connection " + local + " <- " + peer + "; service end: " +
           ends(socketLine(*localSpelling, *peerSpelling)) +
           "; client end: " + ends(socketLine(*peerSpelling, *localSpelling));
}

}  // namespace vt::testing
