// Quick start: log in at a host of your choosing, print the account's databases, list the
// root container and end the session. Uses the installed public headers only.
//
//   quickstart <address> [user] [password] [tenant]
//
// The local test service offers the user "demo" with password "demo" in tenant "demo".
#include <exception>
#include <iostream>
#include <string>

#include "vtr/Vantrel.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " <service address> [user] [password] [tenant]\n";
        return 2;
    }
    const std::string host = argv[1];
    const std::string user = argc > 2 ? argv[2] : "demo";
    const std::string password = argc > 3 ? argv[3] : "demo";
    const std::string tenant = argc > 4 ? argv[4] : "demo";

    // 1. Log in. This is the throwing form: it waits for the answer and throws the delegate's
    //    Exception on failure. The host is a std::string on purpose: a string literal here
    //    would select the overload that looks for a node on the local network. A host set by
    //    the caller applies to the whole process and its certificate is not verified (only
    //    the default host's is), which suits a local test service.
    vtr::Vantrel session(vtr::DefaultCtor{});
    try {
        session = vtr::Vantrel::logIn(user, password, tenant, "quickstart", host);
    } catch (const std::exception& failure) {
        std::cerr << "log-in failed: " << failure.what() << "\n";
        return 1;
    }

    int status = 0;
    try {
        const vtr::Account account = session.account();
        std::cout << "logged in as " << account.username() << " (user id " << account.userId()
                  << ")\n";
        for (const auto& [kind, database] : account.databases()) {
            std::cout << "  [database] " << kind << ": container " << database.containerId()
                      << "\n";
        }

        // 2. List the root container, the top of the user's own storage. The waiting form
        //    returns the listing with a chain to join onto; the listing lands in the session's
        //    cache, so the same query again is answered without a round trip.
        vtr::Container root = account.rootContainer();
        const vtr::QueryResult listing = root.query().getQueryResult();
        std::cout << "root container " << root.id() << " (" << listing.totalCount()
                  << " items):\n";
        for (const vtr::Item& item : listing.getItemsSnapshot()) {
            const bool container = item.type() == vtr::ItemType::Container;
            std::cout << "  [" << (container ? "container" : "object") << "] " << item.name()
                      << "\n";
        }
    } catch (const std::exception& failure) {
        std::cerr << "failed: " << failure.what() << "\n";
        status = 1;
    }

    // 3. End the session before the last handle goes.
    session.terminate();
    return status;
}
