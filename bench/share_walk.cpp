// An access-list change down a folder of 2,000 items (the folder and 1,999 documents) against
// the local service, through a logged-in session's share manager: two listing pages, then one
// read and one write per item, as access-list requests per second. The reference, in the same
// run, sends the same reads and writes (each write with the tag its read returned) straight
// through the share request object from four threads, the scheduler's limit, with no manager,
// records, listings or walk around them. Library and reference take turns; the ratio is the
// figure to compare between runs and machines (above 1: the walk is faster).
//
//     bench_share_walk [rounds]      (default 5 paired rounds)

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "Timing.h"
#include "internal/model/AccountEventProtocol.h"
#include "internal/items/ContainerInternal.h"
#include "internal/cache/DirectoryCache.h"
#include "internal/model/ShareEventProtocol.h"
#include "internal/collaboration/ShareManagerInternal.h"
#include "internal/session/Vantrel.h"
#include "internal/session/VantrelInternal.h"
#include "model/ShareEndpoints.h"
#include "model/StorageModel.h"
#include "records/Folder.h"
#include "services/ShareServiceNetwork.h"

namespace {

// With the folder itself this makes 2,000 items. The request count below is derived from this
// constant, but the "2,000 items" in the printed title is plain text and must be changed by hand
// with it.
constexpr int kDocuments = 1999;
constexpr int kReferenceThreads = 4;
constexpr const char* kTenant = "bench";
constexpr const char* kUser = "walker";
constexpr const char* kPassword = "walker-password";

// Both sides write this same map on every item in every round, so the payload does not differ
// between them.
const NIMB::AclMap kMap = {{7, {1, NIMB::AclScope::User}}};

// Waits for one report.
template <class Base>
class OneReport : public Base {
public:
    // Returns whether a report came within five minutes, not whether it was a success, so callers
    // ask ok() as well. The predicate covers a report that arrives before the wait begins, and
    // spurious wake-ups.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return done_.wait_for(lock, std::chrono::minutes(5), [&] { return reported_; });
    }

protected:
    // Derived classes turn their protocol callbacks into this call. Both flags change under one
    // lock, so a woken waiter reads the result that belongs to the report. Nothing resets
    // reported_, which makes an object good for a single wait.
    void reported(bool ok) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reported_ = true;
            ok_ = ok;
        }
        done_.notify_all();
    }
    std::mutex mutex_;  // guards reported_ and ok_
    std::condition_variable done_;
    bool reported_ = false;
    bool ok_ = false;

public:
    // Also false while no report has come.
    bool ok() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ok_;
    }
};

// The session handed to onLogin is ignored because main keeps the one that logIn returns.
class LogInWaiter : public OneReport<VTN::AccountEventProtocol> {
public:
    void onLogin(std::shared_ptr<VTN::Vantrel>) override { reported(true); }
    void onError(std::uint32_t, std::string, std::string) override { reported(false); }
};

class WalkWaiter : public OneReport<VTN::ShareEventProtocol> {
public:
    void onContainerACLAdded(NIMB::AclMap) override { reported(true); }
    void onACLError(std::int32_t, std::uint32_t, std::string, std::string detail) override {
        std::fprintf(stderr, "walk failed: %s\n", detail.c_str());
        reported(false);
    }
};

// The reference's callback: the request object reports before its call returns, on the
// calling thread, so one object per thread keeps the last tag.
class TagKeeper : public NIMB::ShareEventProtocol {
public:
    // Overwritten by each successful read, so it holds the tag of the latest item only.
    std::string tag;
    // Stays set once an error arrives: one failed request marks the whole run of the thread that
    // owns this object.
    bool failed = false;
    void onCreateShare(std::uint64_t, std::uint64_t, std::uint64_t) override {}
    void onDeleteShare(std::uint64_t, std::string, std::uint64_t) override {}
    void onListAvailableShares(std::uint64_t, std::uint32_t, std::uint64_t,
                               std::vector<NIMB::Document>, std::vector<NIMB::Folder>) override {}
    void onListMyShares(std::uint64_t, std::uint32_t, std::uint64_t, std::vector<NIMB::Document>,
                        std::vector<NIMB::Folder>) override {}
    void onSetAcl(std::uint64_t, std::string) override {}
    void onGetAcl(std::uint64_t, std::vector<std::uint64_t>, std::string t,
                  NIMB::AclMap) override {
        tag = std::move(t);
    }
    void onShareError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::string, std::string) override {
        failed = true;
    }
    void onACLError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::string, std::string) override {
        failed = true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;

    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    // Set before the log-in below, so that the session's connections go to the local service.
    ConnectionFactory::getInstance().setHost(service.address());
    auto model = vt::testing::StorageModel::attach(service);
    auto shares = vt::testing::ShareEndpoints::attach(service, model);
    model->addTenant(kTenant);
    const std::uint64_t userId = model->addUser(kTenant, kUser, kPassword);
    const std::uint64_t homeId = model->user(kUser)->homeFolderId;
    const std::uint64_t folderId = model->addContainer(homeId, "Walked");
    std::vector<std::uint64_t> documents;
    for (int i = 0; i < kDocuments; ++i) {
        documents.push_back(model->addDocument(folderId, {"doc" + std::to_string(i)}));
    }

    auto login = std::make_shared<LogInWaiter>();
    auto session = VTN::Vantrel::logIn(kUser, kPassword, kTenant, login);
    if (!login->wait() || !login->ok()) {
        std::fprintf(stderr, "log-in failed\n");
        return 1;
    }
    // The cast to a reference throws std::bad_cast if the session is of another type. The hub and
    // the manager taken from it belong to the session and must not outlive it.
    auto& hub = dynamic_cast<VTN::VantrelInternal&>(*session);
    // The benchmark never lists the home folder, so the walked folder's record is filled in by
    // hand, with the id, parent and name the model holds, and put in the session's directory
    // cache.
    NIMB::Folder record;
    record.id = folderId;
    record.parentId = homeId;
    record.name = "Walked";
    record.access = 15;
    hub.sharedDirectoryCache()->addContainerPtr(
        std::make_shared<VTN::ContainerInternal>(record, &hub), false);
    auto& manager = dynamic_cast<VTN::ShareManagerInternal&>(*hub.shareManager());

    bool ok = true;
    const auto walkRound = [&] {
        // A fresh waiter for each round, since a used one would return from wait() at once.
        auto waiter = std::make_shared<WalkWaiter>();
        const double elapsed = vt::bench::seconds([&] {
            manager.getSetACLs(kMap, folderId, homeId, waiter);
            // The wait stands first in the chain on purpose. With ok in front, one failed round
            // would short-circuit the later waits, and those rounds would time only the call that
            // starts the walk.
            ok = waiter->wait() && waiter->ok() && ok;
        });
        return elapsed;
    };
    const auto referenceRound = [&] {
        NIMB::ShareServiceNetwork requests;
        // Shared by the threads, which draw the next item from it, so a slow request delays only
        // its own thread.
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        const double elapsed = vt::bench::seconds([&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < kReferenceThreads; ++t) {
                threads.emplace_back([&] {
                    TagKeeper keeper;
                    // Indexes 0 to 1998 are the documents and 1999, equal to documents.size(), is
                    // the folder. A thread that draws 2000 or more stops, so each item is handled
                    // exactly once.
                    for (std::size_t i = next++; i <= documents.size(); i = next++) {
                        if (i == documents.size()) {
                            requests.getFolderACL(userId, homeId, folderId, &keeper, i + 1);
                            // The tag is read from keeper when this call is made, so the write has
                            // to follow its own read on the same thread.
                            requests.setFolderACL(userId, kMap, homeId, folderId, keeper.tag,
                                                  &keeper, i + 1);
                        } else {
                            requests.getDocumentACL(userId, folderId, documents[i], &keeper, i + 1);
                            requests.setDocumentACL(userId, kMap, folderId, documents[i],
                                                    keeper.tag, &keeper, i + 1);
                        }
                    }
                    failed = failed || keeper.failed;
                });
            }
            // The threads use this round's locals by reference, so they must end before it
            // returns; joining inside the timed part also counts the slowest thread.
            for (auto& thread : threads) {
                thread.join();
            }
        });
        ok = ok && !failed;
        return elapsed;
    };

    const auto times = vt::bench::paired(rounds, walkRound, referenceRound);
    // One read and one write per item: 2 x 2,000 = 4,000. The walk's listing pages are not
    // counted, so their time lowers its rate.
    const double requestsPerRound = 2.0 * (kDocuments + 1);
    vt::bench::reportRates("access-list walk of 2,000 items", "share_walk", "requests/s",
                           requestsPerRound, times);
    std::printf("bench-result share_walk.ok %d\n", ok ? 1 : 0);
    session.reset();
    // A failed round does not stop the run: the rates are still printed, and the failure shows in
    // the ok figure and the exit status.
    return ok ? 0 : 1;
}
