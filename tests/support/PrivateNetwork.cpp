/*
 * Runs a test body in a forked child with a network namespace of its own and turns the child's
 * exit status into a result of the calling test. The parent notes the identity of its own
 * namespace and forks; the child moves to a new one, builds the links asked for with the ip tool,
 * checks interfaces and addresses, and only then calls the body. Setup that cannot be done, or
 * that differs from what was asked for, ends in a skip, while a failing body or a veth pair that
 * stays down ends in a failure.
 */
#include "support/PrivateNetwork.h"

#include "support/WaitBounds.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vt::testing {
namespace {

// Exit status by which the child says "skipped"; it has to differ from 0 for passed and 1 for
// failed.
constexpr int kSkipped = 77;
// Given to alarm(): SIGALRM's default action ends the child, so a hung body does not hold the
// parent in waitpid() for ever.
constexpr unsigned kChildBoundSeconds = 120;

// Has to name exactly lo and what setupCommands() creates, as runChild() compares the sets for
// equality and skips on a difference.
std::set<std::string> expectedInterfaces(PrivateLinks links) {
    switch (links) {
        case PrivateLinks::loopbackOnly:
            return {"lo"};
        case PrivateLinks::pointToPoint:
            return {"lo", "vtptp0"};
        case PrivateLinks::vethPair:
            return {"lo", "vtmdns0", "vtmdns1"};
    }
    return {};
}

// Order matters, as the commands run one by one: a device is added first, then given its
// addresses, then brought up.
std::vector<std::string> setupCommands(PrivateLinks links) {
    std::vector<std::string> commands = {"ip link set lo multicast on up"};
    switch (links) {
        case PrivateLinks::loopbackOnly:
            break;
        case PrivateLinks::pointToPoint:
            commands.insert(commands.end(), {"ip tuntap add dev vtptp0 mode tun",
                                             "ip addr add 192.0.2.9 peer 192.0.2.10 dev vtptp0",
                                             "ip -6 addr add 2001:db8::9/64 dev vtptp0 nodad",
                                             "ip link set vtptp0 multicast on up"});
            break;
        case PrivateLinks::vethPair:
            commands.insert(
                commands.end(),
                {"ip link add vtmdns0 type veth peer name vtmdns1",
                 "ip addr add 192.0.2.1/24 dev vtmdns0", "ip addr add 192.0.2.2/24 dev vtmdns1",
                 "ip -6 addr add 2001:db8::1/64 dev vtmdns0 nodad",
                 "ip -6 addr add 2001:db8::2/64 dev vtmdns1 nodad",
                 "ip link set vtmdns0 multicast on up", "ip link set vtmdns1 multicast on up"});
            break;
    }
    return commands;
}

// Device and inode together identify a file, and so a namespace behind /proc; a path that cannot
// be read gives false.
bool sameFile(const char* path, const struct stat& other) {
    struct stat mine {};
    return ::stat(path, &mine) == 0 && mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

// Names in the calling process's own namespace. The list ends at an entry with index 0; if it
// cannot be read the set is empty, which equals no expected set, so the child skips.
std::set<std::string> interfaceNames() {
    std::set<std::string> names;
    if (struct if_nameindex* list = ::if_nameindex()) {
        for (struct if_nameindex* entry = list; entry->if_index != 0; ++entry)
            names.insert(entry->if_name);
        ::if_freenameindex(list);
    }
    return names;
}

// Loopback, 192.0.2.0/24, 2001:db8::/64 and link-local IPv6 only.
bool onlyPrivateAddresses(std::string& offending) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        offending = "cannot list the addresses";
        return false;
    }
    bool clean = true;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address. Families other than the two below, such
        // as link-layer entries, count as allowed.
        if (entry->ifa_addr == nullptr) continue;
        char text[INET6_ADDRSTRLEN] = "";
        bool allowed = true;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            const std::uint32_t host = ntohl(address.s_addr);
            allowed = host == INADDR_LOOPBACK || (host & 0xFFFFFF00u) == 0xC0000200u;
            ::inet_ntop(AF_INET, &address, text, sizeof text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& address =
                reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            static const unsigned char documentation[8] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0};
            allowed = IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_LINKLOCAL(&address) ||
                      std::memcmp(address.s6_addr, documentation, sizeof documentation) == 0;
            ::inet_ntop(AF_INET6, &address, text, sizeof text);
        }
        if (!allowed) {
            clean = false;
            offending = std::string(entry->ifa_name) + " " + text;
        }
    }
    ::freeifaddrs(list);
    return clean;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

// Up with its carrier on (sysfs would show the outer namespace's interfaces, so ask the
// kernel through this namespace's address list).
bool running(const std::string& interface) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface is listed once per address, so one matching entry is enough.
        if (interface == entry->ifa_name && (entry->ifa_flags & IFF_UP) != 0 &&
            (entry->ifa_flags & IFF_RUNNING) != 0) {
            found = true;
        }
    }
    ::freeifaddrs(list);
    return found;
}

// Whether an IPv6 socket can join the mDNS group on the default interface, which it can only
// once the system has a multicast route, after the link came up.
bool ipv6GroupReachable() {
    const int probe = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (probe < 0) return false;
    // The zeroed interface index leaves the choice of interface to the kernel. The membership ends
    // when the probe is closed.
    ipv6_mreq membership{};
    ::inet_pton(AF_INET6, "ff02::fb", &membership.ipv6mr_multiaddr);
    const bool joined =
        ::setsockopt(probe, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
    ::close(probe);
    return joined;
}

// The pair's carrier comes up some time after "ip link set up" returns; until then IPv6 has
// no route for the group. A bound far beyond what that takes.
bool vethPairReady() {
    const auto deadline = std::chrono::steady_clock::now() + generousWait();
    while (std::chrono::steady_clock::now() < deadline) {
        if (running("vtmdns0") && running("vtmdns1") && ipv6GroupReachable()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// _exit() runs no exit handlers or static destructors, which the child merely inherited from the
// parent at the fork. It writes out no buffers either, hence the flushes first.
[[noreturn]] void leave(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

[[noreturn]] void skipChild(const std::string& why) {
    // The parent learns only the exit status, so the reason has to be printed here.
    std::cout << "private network: " << why << "; skipping" << std::endl;
    leave(kSkipped);
}

// In the child: make the namespace, check it, run the body, end with its verdict.
[[noreturn]] void runChild(PrivateLinks links, const struct stat& outerNamespace,
                           const std::function<void()>& body) {
    ::alarm(kChildBoundSeconds);
    // Fails without the privilege to create a network namespace, and the test is then skipped. The
    // commands run later through std::system() inherit the new namespace.
    if (::unshare(CLONE_NEWNET) != 0) skipChild(std::string("unshare: ") + std::strerror(errno));
    if (sameFile("/proc/self/ns/net", outerNamespace)) skipChild("namespace did not change");
    // Before anything is set up: a new namespace holds its loopback and nothing else.
    if (interfaceNames() != std::set<std::string>{"lo"}) {
        skipChild("unexpected interfaces in a new namespace: " + joined(interfaceNames()));
    }
    // Addresses take part at once instead of after duplicate detection.
    for (const char* path :
         {"/proc/sys/net/ipv6/conf/default/accept_dad", "/proc/sys/net/ipv6/conf/all/accept_dad"}) {
        // "default" is what interfaces created later start from, so this has to come before the
        // setup commands.
        std::ofstream(path) << "0\n";
    }
    for (const std::string& command : setupCommands(links)) {
        // The status is also nonzero when the shell cannot find the ip tool, so its absence skips
        // too.
        if (std::system(command.c_str()) != 0) skipChild("\"" + command + "\" failed");
    }
    const std::set<std::string> expected = expectedInterfaces(links);
    if (interfaceNames() != expected) {
        skipChild("interfaces are " + joined(interfaceNames()) + ", expected " + joined(expected));
    }
    std::string offending;
    if (!onlyPrivateAddresses(offending)) skipChild("unexpected address " + offending);
    // The setup commands have succeeded by now, so a pair that stays down is a failure and not a
    // skip. ADD_FAILURE() only records it; leave() ends the child.
    if (links == PrivateLinks::vethPair && !vethPairReady()) {
        ADD_FAILURE() << "the veth pair did not come up";
        leave(1);
    }

    // An exception that got out would unwind into the child's copy of the test runner, which could
    // then go on with further tests.
    try {
        body();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "exception in the private network: " << error.what();
    } catch (...) {
        ADD_FAILURE() << "unknown exception in the private network";
    }
    // GoogleTest calls a test skipped only while it has no failure, so a body that both fails and
    // skips still exits with 1.
    if (::testing::Test::IsSkipped()) leave(kSkipped);
    leave(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace

// The body works on a copy of the caller's memory, so what it changes there does not come back,
// and of the caller's threads only the calling one exists in the child. GTEST_SKIP() returns from
// this function alone; the calling test goes on with its next statement.
void runInPrivateNetwork(PrivateLinks links, const std::function<void()>& body) {
    struct stat outerNamespace {};
    if (::stat("/proc/self/ns/net", &outerNamespace) != 0) {
        GTEST_SKIP() << "no /proc/self/ns/net: cannot tell namespaces apart";
    }
    // Text still buffered at the fork would come out twice, since the child flushes its copy in
    // leave().
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    // runChild() does not return, so the code below runs in the parent only.
    if (child == 0) runChild(links, outerNamespace, body);

    int status = 0;
    // A signal handled meanwhile interrupts the wait with EINTR while the child is still there to
    // wait for.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ADD_FAILURE() << "lost the private-network process: " << std::strerror(errno);
            return;
        }
    }
    // Signals are looked at first because WEXITSTATUS() has a meaning only for a child that exited
    // by itself.
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the private-network process ended by signal " << WTERMSIG(status)
                      << (WTERMSIG(status) == SIGALRM ? " (ran too long)" : "");
    } else if (WEXITSTATUS(status) == kSkipped) {
        GTEST_SKIP() << "no private network with the interfaces asked for (see above)";
    } else if (WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "failed in the private network (its output is above)";
    }
}

}  // namespace vt::testing
