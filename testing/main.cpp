// vt-local-service <address>: runs the local test service on <address>:443 until SIGINT or
// SIGTERM, with the storage model's demo tenant, user "demo" (password "demo"), who owns
// the group "Demo club", and user "friend" (password "friend"). Every change the model makes is pushed to every client's push port
// (each client passes over its own changes), so one client hears what another changes.
//
// vt-local-service <address> --random-delay <longest ms> [<seed>]: the same, each request
// answered after a random wait of up to that long (seed 1 unless given), so that the requests
// a client has out at once overlap in the service.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include "DemoService.h"
#include "LocalService.h"

int main(int argc, char** argv) {
    const bool randomDelays = (argc == 4 || argc == 5) && std::string(argv[2]) == "--random-delay";
    if (argc != 2 && !randomDelays) {
        std::cerr << "usage: vt-local-service <loopback address> [--random-delay <longest ms> [<seed>]]\n";
        return 2;
    }
    // Blocked before the server starts its threads, so they inherit the mask and the
    // signal reaches sigwait below; the service's destructor then runs and removes the
    // certificate files.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        vt::testing::LocalService service(argv[1]);
        // Its log is for tests; running for long, it keeps only the latest requests.
        service.keepNewestRequests(1000);
        if (randomDelays) {
            service.delayAtRandom(argc == 5 ? static_cast<std::uint32_t>(std::stoul(argv[4])) : 1,
                                  std::chrono::milliseconds(std::stoul(argv[3])));
        }
        vt::testing::DemoService demo(service);
        std::cout << "vt-local-service listening on https://" << service.address()
                  << ":443 (CA certificate " << service.caCertificatePath() << ")" << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        std::cout << "vt-local-service stopping" << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "vt-local-service: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
