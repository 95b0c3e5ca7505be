// Asynchronous calls and pushed changes through the public interface: log in with a delegate,
// list the root container with a delegate, create a container in it with a delegate, then let
// a second session of the same user rename that container while the first session's listener
// hears of it.
//
//   async_and_events <address> [user] [password] [tenant]
//
// Against the local test service by default: the user "demo" (password "demo", tenant
// "demo").
//
// A call with a delegate returns at once; its one report (success or error) arrives later on
// a library thread. Here each delegate hands its outcome to main through a promise, and main
// waits for it; a real application would carry on with its own work instead.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vtr/Account.h"
#include "vtr/Container.h"
#include "vtr/Vantrel.h"

namespace {

constexpr std::chrono::seconds kPatience(60);

// The outcome of one asynchronous call, handed from the library thread that reports it to
// the thread that waits for it.
template <typename T>
class Outcome {
public:
    // Waits for the report: the value, or nothing after a failure (already printed) or when
    // no report came within a minute.
    std::optional<T> wait() {
        std::future<std::optional<T>> future = promise_.get_future();
        if (future.wait_for(kPatience) != std::future_status::ready) {
            std::cerr << "no answer within " << kPatience.count() << " s\n";
            return std::nullopt;
        }
        return future.get();
    }

protected:
    void succeed(T value) { promise_.set_value(std::move(value)); }
    template <typename Error>
    void fail(const char* what, const Error& error, const vtr::util::Context& context) {
        std::ostringstream text;
        text << what << " failed: " << error << "\n  in " << context << "\n";
        std::cerr << text.str();
        promise_.set_value(std::nullopt);
    }

private:
    std::promise<std::optional<T>> promise_;
};

class LogIn : public vtr::delegate::LogInDelegate, public Outcome<vtr::Vantrel> {
public:
    void onLogInSuccess(vtr::Vantrel&& session) override { succeed(std::move(session)); }
    void onLogInError(vtr::delegate::Error&& error, vtr::util::Context&& context) override {
        fail("log-in", error, context);
    }
};

class Listing : public vtr::delegate::QueryDelegate, public Outcome<vtr::QueryResult> {
public:
    void onQuerySuccess(vtr::QueryResult&& result) override { succeed(std::move(result)); }
    void onQueryError(vtr::delegate::QueryError&& error, vtr::util::Context&& context) override {
        fail("query", error, context);
    }
};

class Creation : public vtr::delegate::CreateContainerDelegate, public Outcome<vtr::Container> {
public:
    void onCreateContainerSuccess(vtr::Container&& container) override {
        succeed(std::move(container));
    }
    void onCreateContainerError(vtr::delegate::Error&& error,
                                vtr::util::Context&& context) override {
        fail("creation", error, context);
    }
};

// Hears the renamings other clients make. Called on a push-listener thread, so it keeps what
// it heard under its own lock for main to wait on. A session listens on one port per drive
// (its root's, its tenant group's); a service that pushes a change to every port of a client,
// as the local test service does, is heard once per port.
class Renamings : public vtr::delegate::VantrelListenerDelegate {
public:
    void onRemoteContainerRenamed(vtr::Container&& container) override {
        const std::string name = container.name();
        std::cout << "  heard: container " << container.id() << " renamed to \"" << name
                  << "\"\n";
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(name);
        changed_.notify_all();
    }

    bool waitFor(const std::string& name, std::chrono::seconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, patience, [&] {
            for (const std::string& one : heard_) {
                if (one == name) return true;
            }
            return false;
        });
    }

private:
    std::mutex mutex_;  // guards heard_
    std::condition_variable changed_;
    std::vector<std::string> heard_;
};

// The first session's part after its log-in; false when a step failed.
bool run(vtr::Vantrel& session, const std::string& address, const std::string& user,
         const std::string& password, const std::string& tenant) {
    auto renamings = std::make_shared<Renamings>();
    session.addListener(renamings);

    // 1. The root container's listing.
    vtr::Container root = session.account().rootContainer();
    auto listing = std::make_shared<Listing>();
    root.query(listing);  // returns at once; the chain's result fills in when the report comes
    const std::optional<vtr::QueryResult> listed = listing->wait();
    if (!listed) return false;
    std::cout << "root container \"" << root.name() << "\" (" << root.id() << "): "
              << listed->itemsLoaded() << " item(s)\n";
    for (const vtr::Item& item : listed->getItemsSnapshot()) {
        std::cout << "  " << item.type() << " " << item.name() << " (" << item.id() << ")\n";
    }

    // 2. A container, created in the root. The handle exists at once with a temporary id;
    //    once the service has confirmed it, the same handle shows the service's id.
    const std::string name = "Async example " + std::to_string(getpid());
    auto creation = std::make_shared<Creation>();
    vtr::Container made = root.createContainer(name, creation);
    std::cout << "creating \"" << made.name() << "\": id " << made.id()
              << (made.idLoaded() ? "" : " (temporary)") << "\n";
    if (!creation->wait()) return false;
    std::cout << "created \"" << made.name() << "\": id " << made.id()
              << (made.idLoaded() ? " (the service's)" : " (still temporary)") << "\n";

    // 3. A second session of the same user renames it; the first session's listener hears
    //    the change the service pushes (a session passes over its own changes). A session's
    //    push ports open shortly after its log-in and a change made before that is not pushed
    //    to it, so the second session renames again, under a new name, until one is heard.
    vtr::Vantrel other = vtr::Vantrel::logIn(user, password, tenant, "async-example-2", address);
    bool heard = false;
    try {
        vtr::Container theirs{vtr::DefaultCtor{}};
        for (const vtr::Item& item : other.query(root.id()).getQueryResult().getItemsSnapshot()) {
            if (item.id() == made.id()) theirs = vtr::Vantrel::castContainer(item);
        }
        if (!theirs) {
            std::cerr << "the second session does not see the new container\n";
        }
        for (int attempt = 1; theirs && attempt <= 5 && !heard; ++attempt) {
            const std::string newName = name + " (renamed " + std::to_string(attempt) + ")";
            std::cout << "second session renames it to \"" << newName << "\"\n";
            theirs.rename(newName);  // waits for the service; throws when it refuses
            heard = renamings->waitFor(newName, std::chrono::seconds(10));
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
    }
    other.terminate();
    if (!heard) {
        std::cerr << "the first session's listener heard no renaming\n";
        return false;
    }
    std::cout << "the first session's handle now reads \"" << made.name() << "\"\n";

    // 4. Removed again, waiting for the answer.
    made.remove();
    std::cout << "removed it\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " <service address> [user] [password] [tenant]\n";
        return 2;
    }
    const std::string address = argv[1];
    const std::string user = argc > 2 ? argv[2] : "demo";
    const std::string password = argc > 3 ? argv[3] : "demo";
    const std::string tenant = argc > 4 ? argv[4] : "demo";

    // The form with a delegate returns a session at once; its root container exists with a
    // temporary id until the log-in has been answered. A host given here replaces the
    // service's default one for the whole process.
    auto logIn = std::make_shared<LogIn>();
    vtr::Vantrel session =
        vtr::Vantrel::logIn(user, password, tenant, "async-example", address, logIn);
    if (!logIn->wait()) {
        session.terminate();  // the half-made session
        return 1;
    }
    std::cout << "logged in as " << user << " (user " << session.account().userId() << ")\n";

    bool ok = false;
    try {
        ok = run(session, address, user, password, tenant);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
    }
    session.terminate();
    return ok ? 0 : 1;
}
