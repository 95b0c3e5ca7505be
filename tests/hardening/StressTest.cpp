// Many threads on one public session at once: lookups (from the service and from the
// session's own listings), renames, uploads from files and from memory, handle reads, and
// changes another client makes arriving on the session's push port meanwhile. The work is
// bounded in count, every wait in time; nothing is measured. Run under the thread sanitizer
// it shows the locks; in any build it shows that every request reports exactly once, every
// waiting form returns with its result, every pushed change is heard once and the service
// ends up with what the threads did.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "push/PushMessages.h"
#include "support/CountingPublicDelegate.h"
#include "support/Latch.h"
#include "support/PublicWorkloadFixture.h"
#include "support/RecordingItemDelegate.h"
#include "support/RecordingSessionDelegates.h"
#include "vtr/Filter.h"

namespace {

using vt::testing::PushMessages;

constexpr int kWorkersPerKind = 3;
constexpr int kRounds = 24;
constexpr int kDocumentsPerRenamer = 3;
constexpr int kPushes = 48;
constexpr std::uint64_t kFirstPushedId = 900000;
// Read by memory uploads on their transfer threads: it outlives every upload.
const std::string kMemoryContent = "written from memory by a stress worker";

// The asynchronous reports a worker started, checked once every thread is done.
class StressStarted {
public:
    void add(std::function<bool()> waitForFirst, std::function<int()> count, std::string what) {
        std::lock_guard<std::mutex> lock(startedMutex_);
        entries_.push_back({std::move(waitForFirst), std::move(count), std::move(what)});
    }
    template <typename D>
    void add(const std::shared_ptr<CountingPublicDelegate<D>>& d, std::string what) {
        add([d] { return d->waitForReport(); }, [d] { return d->reports(); }, std::move(what));
    }
    void add(const std::shared_ptr<RecordingItemDelegate>& d, std::string what) {
        add([d] { return d->waitFor(1); }, [d] { return static_cast<int>(d->count()); },
            std::move(what));
    }

    // Then waits for the requests still running, so that no late second report can hide.
    void expectEachReportedOnce(const std::function<void()>& settle) {
        std::vector<Entry> entries;
        {
            std::lock_guard<std::mutex> lock(startedMutex_);
            entries = entries_;
        }
        for (const Entry& e : entries) EXPECT_TRUE(e.waitForFirst()) << e.what << ": no report";
        settle();
        for (const Entry& e : entries) EXPECT_EQ(e.count(), 1) << e.what;
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(startedMutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::function<bool()> waitForFirst;
        std::function<int()> count;
        std::string what;
    };
    mutable std::mutex startedMutex_;  // guards entries_
    std::vector<Entry> entries_;
};

// Failures of the waiting forms, kept by the workers and checked on the test's thread.
class Failures {
public:
    template <typename ErrorInfo>
    void add(const std::string& what, const ErrorInfo& error) {
        std::lock_guard<std::mutex> lock(failuresMutex_);
        lines_.push_back(what + ": " + error.context);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(failuresMutex_);
        return lines_;
    }

private:
    mutable std::mutex failuresMutex_;  // guards lines_
    std::vector<std::string> lines_;
};

class StressTest : public PublicWorkloadTest {
protected:
    void SetUp() override {
        PublicWorkloadTest::SetUp();
        if (HasFatalFailure()) return;
        workId_ = model().addContainer(homeId(), "work");
        for (int r = 0; r < kWorkersPerKind; ++r) {
            boxIds_.push_back(model().addContainer(workId_, "box-" + std::to_string(r)));
            for (int d = 0; d < kDocumentsPerRenamer; ++d) {
                store().put(workId_, name("doc", r, d), "content " + name("doc", r, d));
            }
        }
        work_ = containerIn(home(), "work");
        ASSERT_TRUE(work_);
        vtr::Filter fresh;
        fresh.setByPassCache(true);
        for (const vtr::Item& item : work_.query(fresh).getQueryResult().getItemsSnapshot()) {
            if (const vtr::Object document = vtr::Vantrel::castObject(item)) {
                documents_.push_back(document);
            } else {
                boxes_.push_back(vtr::Vantrel::castContainer(item));
            }
        }
        ASSERT_EQ(boxes_.size(), static_cast<std::size_t>(kWorkersPerKind));
        std::sort(boxes_.begin(), boxes_.end(),
                  [](const vtr::Container& a, const vtr::Container& b) { return a.name() < b.name(); });
        ASSERT_EQ(documents_.size(), static_cast<std::size_t>(kWorkersPerKind * kDocumentsPerRenamer));
        // Pushed changes go through the session's first port alone (it listens on a port per
        // drive), so each reaches the listener once.
        ASSERT_TRUE(ports().waitForPolls(1, 1, Latch::kGenerousTimeout));
    }

    static std::string name(const char* what, int worker, int round) {
        return std::string(what) + "-" + std::to_string(worker) + "-" + std::to_string(round) +
               ".txt";
    }

    vtr::Object documentOf(int renamer, int round) {
        return documents_.at(renamer * kDocumentsPerRenamer + round % kDocumentsPerRenamer);
    }

    // The names renameDocument requests asked for, in the order they arrived.
    std::string renamesSent() {
        std::string names;
        for (const auto& request : service().requests()) {
            if (request.soapAction() != "renameDocument") continue;
            const auto start = request.body.find("renamed-");
            if (start == std::string::npos) continue;
            names += request.body.substr(start, request.body.find(".txt", start) + 4 - start) + " ";
        }
        return names;
    }

    std::uint64_t workId_ = 0;
    vtr::Container work_{vtr::DefaultCtor{}};
    std::vector<vtr::Object> documents_;
    std::vector<std::uint64_t> boxIds_;  // renamer r's container, "box-r" at first
    std::vector<vtr::Container> boxes_;  // in the same order
};

TEST_F(StressTest, ManyThreadsOnOneSessionWhileChangesArePushed) {
    auto listener = std::make_shared<RecordingListener>();
    session().addListener(listener);
    StressStarted started;
    Failures failures;
    std::atomic<int> workersLeft{3 * kWorkersPerKind + 1};
    std::vector<std::thread> threads;
    // Each worker's handles are its own copies: a copy is for one thread at a time.
    const auto done = [&] { --workersLeft; };

    for (int q = 0; q < kWorkersPerKind; ++q) {
        threads.emplace_back([&, work = work_, home = home(), q]() mutable {
            for (int round = 0; round < kRounds; ++round) {
                vtr::Filter fresh;
                fresh.setByPassCache(true);
                vtr::Container::QueryJoinError error;
                const vtr::QueryResult listing = work.query(fresh, error).getQueryResult();
                if (error) failures.add("query " + std::to_string(round), error);
                // The session's own listing of home, answered from its cache on a short
                // thread of its own.
                auto cached = std::make_shared<CountingPublicDelegate<vtr::delegate::QueryDelegate>>();
                home.query(cached);
                started.add(cached, "cached query " + std::to_string(q) + "/" + std::to_string(round));
            }
            done();
        });
    }
    std::map<int, std::string> lastNames;  // renamer * kDocumentsPerRenamer + document -> name
    std::mutex lastNamesMutex;             // guards lastNames
    for (int r = 0; r < kWorkersPerKind; ++r) {
        std::vector<vtr::Object> own;
        for (int d = 0; d < kDocumentsPerRenamer; ++d) own.push_back(documentOf(r, d));
        threads.emplace_back([&, own, box = boxes_.at(r), r]() mutable {
            for (int round = 0; round < kRounds; ++round) {
                vtr::Container::RenameError boxError;
                const std::string boxName = "box-" + std::to_string(r) + "-" + std::to_string(round);
                if (!box.rename(boxName, boxError)) failures.add("rename to " + boxName, boxError);
                vtr::Object& document = own[round % kDocumentsPerRenamer];
                const std::string newName = name("renamed", r, round);
                if (round % 2 == 0) {
                    vtr::Object::RenameError error;
                    if (!document.rename(newName, error)) {
                        failures.add("rename to " + newName, error);
                    }
                } else {
                    auto renamed =
                        std::make_shared<CountingPublicDelegate<vtr::delegate::object::RenameDelegate>>();
                    document.rename(newName, renamed);
                    started.add(renamed, "rename to " + newName);
                    // Renames of one document go out in order; waiting keeps the last name known.
                    renamed->waitForReport();
                }
                std::lock_guard<std::mutex> lock(lastNamesMutex);
                lastNames[r * kDocumentsPerRenamer + round % kDocumentsPerRenamer] = newName;
            }
            done();
        });
    }
    for (int u = 0; u < kWorkersPerKind; ++u) {
        threads.emplace_back([&, work = work_, u]() mutable {
            for (int round = 0; round < kRounds; ++round) {
                const std::string fileName = name("upload", u, round);
                if (round % 2 == 0) {
                    writeFile(localFile(fileName), "uploaded " + fileName);
                    vtr::Container::UploadError error;
                    if (!work.upload(localFile(fileName), error)) {
                        failures.add("upload of " + fileName, error);
                    }
                } else {
                    auto uploaded = std::make_shared<RecordingItemDelegate>();
                    work.upload(fileName, kMemoryContent.size(), kMemoryContent.data(), uploaded);
                    started.add(uploaded, "upload of " + fileName);
                }
            }
            done();
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kPushes; ++i) {
            ports().push(1, {PushMessages::documentChange("addEntry", false, "another-client",
                                                          kFirstPushedId + i, workId_,
                                                          "pushed-" + std::to_string(i))});
        }
        done();
    });
    // Reads every handle while the others change the items under them.
    threads.emplace_back([&, documents = documents_, work = work_] {
        std::size_t reads = 0;
        while (workersLeft.load() > 0) {
            for (const vtr::Object& document : documents) {
                reads += document.name().size() + document.keyValues().size();
                reads += static_cast<std::size_t>(document.idLoaded());
            }
            reads += work.name().size();
        }
        EXPECT_GT(reads, 0u);
    });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.lines(), std::vector<std::string>{});
    EXPECT_EQ(started.size(), static_cast<std::size_t>(kWorkersPerKind * (kRounds + kRounds)));
    started.expectEachReportedOnce(&PublicWorkloadTest::settle);

    // Every change pushed was heard, once.
    ASSERT_TRUE(listener->waitForEvents(kPushes));
    std::multiset<std::string> heard;
    for (const std::string& event : listener->events()) heard.insert(event);
    for (int i = 0; i < kPushes; ++i) {
        EXPECT_EQ(heard.count("objectAdded pushed-" + std::to_string(i)), 1u) << i;
    }

    // The service holds what the threads did: each container and document under its last
    // name, every upload.
    for (int r = 0; r < kWorkersPerKind; ++r) {
        EXPECT_EQ(model().container(boxIds_[r])->name,
                  "box-" + std::to_string(r) + "-" + std::to_string(kRounds - 1));
    }
    std::set<std::string> stored;
    for (const auto& document : model().documentsIn(workId_)) stored.insert(document.fields.name);
    for (const auto& [index, last] : lastNames) {
        EXPECT_EQ(stored.count(last), 1u) << last << " is missing; the folder holds "
                                          << ::testing::PrintToString(stored)
                                          << "; renames sent: " << renamesSent();
    }
    for (int u = 0; u < kWorkersPerKind; ++u) {
        for (int round = 0; round < kRounds; ++round) {
            EXPECT_EQ(stored.count(name("upload", u, round)), 1u) << name("upload", u, round);
        }
    }
}


// How many rounds each thread of the container stress runs: a few in the suite; set
// VT_STRESS_ROUNDS for a longer run (with the cores kept busy, it shows the races).
int containerStressRounds() {
    const char* asked = std::getenv("VT_STRESS_ROUNDS");
    const long rounds = asked != nullptr ? std::strtol(asked, nullptr, 10) : 0;
    return rounds > 0 ? static_cast<int>(rounds) : 6;
}

// Eight threads on one session, each making a container of its own and, back to back, an
// upload into it, a waiting creation and listing of it, its rename and, every other round,
// its removal; meanwhile a second session of the same user makes, renames and removes
// containers beside them, which the first hears pushed. Every call reports exactly once, and
// every success carries its item.
TEST_F(StressTest, ThreadsMakeRenameAndRemoveTheirOwnContainersWhileAnotherSessionWorks) {
    constexpr int kMakers = 8;
    const int rounds = containerStressRounds();
    vtr::Vantrel::LogInError logInError;
    vtr::Vantrel other = vtr::Vantrel::logIn(kUser, kPassword, kTenant, logInError);
    ASSERT_TRUE(other) << "the other session's log-in failed: " << logInError;
    const vtr::Container otherWork = containerIn(other.account().rootContainer(), "work");
    ASSERT_TRUE(otherWork);
    StressStarted started;
    Failures failures;
    // Every asynchronous call, to read its report once all are in.
    std::mutex reportsMutex;  // guards reports and kept
    std::vector<std::pair<std::string, std::shared_ptr<RecordingItemDelegate>>> reports;
    // The containers left in place, each with the name its object was renamed to.
    std::vector<std::pair<std::uint64_t, std::string>> kept;
    std::atomic<int> makersLeft{kMakers};
    std::vector<std::thread> threads;
    for (int m = 0; m < kMakers; ++m) {
        threads.emplace_back([&, mine = work_, m]() mutable {
            const auto delegateFor = [&](std::string what) {
                auto d = std::make_shared<RecordingItemDelegate>();
                started.add(d, what);
                std::lock_guard<std::mutex> lock(reportsMutex);
                reports.emplace_back(std::move(what), d);
                return d;
            };
            for (int round = 0; round < rounds; ++round) {
                const std::string tag = std::to_string(m) + "." + std::to_string(round);
                vtr::Container x = mine.createContainer("c" + tag, delegateFor("creation of c" + tag));
                x.upload("u" + tag, kMemoryContent.size(), kMemoryContent.data(),
                         delegateFor("upload into c" + tag));
                vtr::Container::CreateObjectError createError;
                vtr::util::Optional<vtr::Object> object = x.createObject("o" + tag, {}, createError);
                if (!object) failures.add("object in c" + tag, createError);
                vtr::Container::QueryJoinError queryError;
                x.query(queryError);
                if (queryError) failures.add("listing of c" + tag, queryError);
                vtr::Object::RenameError renameError;
                if (object && !object.value().rename("or" + tag, renameError)) {
                    failures.add("rename of o" + tag, renameError);
                }
                x.rename("r" + tag, delegateFor("rename of c" + tag));
                if (round % 2 == 1) {
                    x.remove(delegateFor("removal of c" + tag));
                } else {
                    std::lock_guard<std::mutex> lock(reportsMutex);
                    kept.emplace_back(x.id(), "or" + tag);
                }
            }
            --makersLeft;
        });
    }
    // The other session works beside them until they are done.
    threads.emplace_back([&, work = otherWork]() mutable {
        for (int i = 0; makersLeft.load() > 0; ++i) {
            vtr::Container::CreateContainerError createError;
            vtr::util::Optional<vtr::Container> made =
                work.createContainer("theirs-" + std::to_string(i), createError);
            if (!made) {
                failures.add("the other session's creation", createError);
                break;
            }
            vtr::Container theirs = made.value();
            vtr::Container::RenameError renameError;
            if (!theirs.rename("theirs-renamed-" + std::to_string(i), renameError)) {
                failures.add("the other session's rename", renameError);
            }
            vtr::Container::RemoveError removeError;
            if (!theirs.remove(removeError)) failures.add("the other session's removal", removeError);
        }
    });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.lines(), std::vector<std::string>{});
    started.expectEachReportedOnce(&PublicWorkloadTest::settle);
    // Each a success, with its item.
    std::lock_guard<std::mutex> lock(reportsMutex);
    for (const auto& [what, d] : reports) {
        const std::string line = d->last();
        EXPECT_EQ(line.rfind("success(", 0), 0u) << what << ": " << line;
        EXPECT_EQ(line.find("<empty>"), std::string::npos) << what << ": " << line;
    }
    // The service holds each renamed object under its new name.
    for (const auto& [containerId, objectName] : kept) {
        std::set<std::string> stored;
        for (const auto& document : model().documentsIn(containerId)) stored.insert(document.fields.name);
        EXPECT_EQ(stored.count(objectName), 1u) << objectName << " is missing; the container holds "
                                                << ::testing::PrintToString(stored);
    }
}

}  // namespace
