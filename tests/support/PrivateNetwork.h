#pragma once

#include <functional>

namespace vt::testing {

// What a private network holds besides its loopback (always up, multicast on).
enum class PrivateLinks {
    // Nothing else.
    loopbackOnly,
    // A point-to-point tunnel, up and multicast-capable: vtptp0, 192.0.2.9 peer 192.0.2.10,
    // 2001:db8::9/64.
    pointToPoint,
    // A veth pair with both ends inside: vtmdns0 (192.0.2.1/24, 2001:db8::1/64) and
    // vtmdns1 (192.0.2.2/24, 2001:db8::2/64), up, multicast on, addresses usable at once.
    vethPair,
};

// Runs `body` in a child process inside a network namespace of its own, so that no packet
// it sends can reach the machine's interfaces. Before `body` runs, the child checks that the
// namespace is new and that it holds exactly the interfaces asked for, with loopback and
// documentation addresses only; when it cannot make such a namespace (not allowed to, no
// veth or tun support) or finds anything else, the case is skipped. gtest assertions work in
// `body`; their failures fail the case. The child is killed if it runs for over two minutes.
// A case that calls it starts with `if (rerunInFreshProcess()) return;` (FreshProcess.h): the
// thread sanitizer refuses a fork from a process whose earlier cases left threads running.
void runInPrivateNetwork(PrivateLinks links, const std::function<void()>& body);

}  // namespace vt::testing
