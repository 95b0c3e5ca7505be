// Quick start: log in at a host of your choosing, list the root container, create a
// container, upload a file into it with a progress bar, download it again and compare, share
// the container with a second user and end the session. Uses the installed public headers
// only, in their waiting forms (see async_and_events.cpp for the forms with delegates).
//
//   quickstart <address> [user] [password] [tenant] [second user] [second password]
//
// The local test service offers the user "demo" (password "demo") in tenant "demo", and the
// user "friend" (password "friend") to share with.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"
#include "vtr/delegate/ChunkTransferred.h"

namespace {

// A folder of its own below the system's temporary folder, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = "/tmp/vt-quickstart-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Draws "[#####     ]  51200 / 100000" over itself on the terminal.
void drawProgress(const vtr::delegate::ChunkTransferred& chunk) {
    constexpr int kWidth = 30;
    const int filled =
        chunk.total == 0 ? kWidth : static_cast<int>(kWidth * chunk.transferred / chunk.total);
    std::cout << "\r  [" << std::string(filled, '#') << std::string(kWidth - filled, ' ') << "] "
              << chunk.transferred << " / " << chunk.total << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 7) {
        std::cerr << "usage: " << argv[0]
                  << " <service address> [user] [password] [tenant] [second user]"
                     " [second password]\n";
        return 2;
    }
    const std::string host = argv[1];
    const std::string user = argc > 2 ? argv[2] : "demo";
    const std::string password = argc > 3 ? argv[3] : "demo";
    const std::string tenant = argc > 4 ? argv[4] : "demo";
    const std::string friendUser = argc > 5 ? argv[5] : "friend";
    const std::string friendPassword = argc > 6 ? argv[6] : "friend";

    // 1. Log in. This is the throwing form: it waits for the answer and throws the delegate's
    //    Exception on failure. A host set by the caller (a std::string or a string literal)
    //    applies to the whole process and its certificate is not verified (only the default
    //    host's is), which suits a local test service.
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

        // 3. Create a container. The waiting form returns it once the service confirmed it,
        //    carrying the service's id.
        const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
        vtr::Container folder = root.createContainer("Quick start " + std::to_string(stamp));
        std::cout << "created container " << folder.name() << " (" << folder.id() << ")\n";

        // 4. Upload a local file into it. The progress function runs on this thread, before
        //    the call returns.
        ScratchFolder scratch;
        const std::string original = scratch.path() + "/notes.txt";
        {
            std::ofstream out(original, std::ios::binary);
            for (int line = 0; line < 4000; ++line) {
                out << "line " << line << " of the quick start's notes\n";
            }
        }
        std::cout << "uploading " << original << "\n";
        vtr::Object object = folder.upload(original, drawProgress);
        std::cout << "\nuploaded " << object.name() << " (" << object.id() << ", "
                  << object.length() << " bytes)\n";

        // 5. Download it into another folder and compare. The object's name follows the path
        //    as given, so the path ends with a separator.
        const std::string downloads = scratch.path() + "/downloads/";
        std::system(("mkdir -p '" + downloads + "'").c_str());
        object.download(downloads, drawProgress);
        const bool same = contentOf(downloads + object.name()) == contentOf(original);
        std::cout << "\ndownloaded to " << downloads << object.name() << ": "
                  << (same ? "same content" : "CONTENT DIFFERS") << "\n";
        if (!same) status = 1;

        // 6. Share the container with a second user, whose id their own log-in tells.
        vtr::Vantrel other =
            vtr::Vantrel::logIn(friendUser, friendPassword, tenant, "quickstart", host);
        const vtr::UserId friendId = other.account().userId();
        other.terminate();
        const vtr::delegate::ShareSuccess shared = folder.share(friendId, "from the quick start");
        std::cout << "shared " << folder.name() << " with " << friendUser << " (share "
                  << shared.shareId << ")\n";
    } catch (const std::exception& failure) {
        std::cerr << "\nfailed: " << failure.what() << "\n";
        status = 1;
    }

    // 7. End the session before the last handle goes.
    session.terminate();
    return status;
}
