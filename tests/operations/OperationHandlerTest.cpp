#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LocalService.h"
#include "Network/AnswerArrival.h"
#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "operations/Operation.h"
#include "operations/OperationHandler.h"
#include "support/Latch.h"
#include "support/WaitBounds.h"

namespace {

using NIMB::AnswerArrival;
using NIMB::Operation;
using NIMB::OperationHandler;
namespace Kind = NIMB::OperationKind;
namespace Code = NIMB::OperationCode;

// What a test sees of one fake operation, and how it lets it go.
struct Probe {
    Latch started;
    Latch release;
    Latch destroyed;
};

// Start order of the fakes of one test.
class StartLog {
public:
    void add(std::uint64_t id) {
        std::lock_guard<std::mutex> lock(idsMutex_);
        ids_.push_back(id);
    }
    std::vector<std::uint64_t> ids() const {
        std::lock_guard<std::mutex> lock(idsMutex_);
        return ids_;
    }

private:
    mutable std::mutex idsMutex_;  // guards ids_
    std::vector<std::uint64_t> ids_;
};

// The records and kind of a fake, as the waiting rule sees them.
struct Shape {
    std::int32_t kind = Kind::Base;
    std::int32_t code = Code::None;
    std::uint64_t folderId = 0;
    std::uint64_t folderParentId = 0;
    std::uint64_t folderOldParentId = 0;
    std::uint64_t documentId = 0;
    std::uint64_t documentFolderId = 0;
    std::uint64_t documentSourceFolderId = 0;
    std::string documentName;
    std::vector<std::uint64_t> listedFolders;
};

Shape file(std::int32_t code, std::uint64_t id, std::uint64_t folderId, std::string name) {
    Shape shape;
    shape.kind = Kind::File;
    shape.code = code;
    shape.documentId = id;
    shape.documentFolderId = folderId;
    shape.documentName = std::move(name);
    return shape;
}

Shape folder(std::int32_t code, std::uint64_t id, std::uint64_t parentId) {
    Shape shape;
    shape.kind = Kind::Folder;
    shape.code = code;
    shape.folderId = id;
    shape.folderParentId = parentId;
    return shape;
}

Shape listing(std::vector<std::uint64_t> folders) {
    Shape shape;
    shape.kind = Kind::DataLoader;
    shape.listedFolders = std::move(folders);
    return shape;
}

Shape ofKind(std::int32_t kind, std::int32_t code = Code::None) {
    Shape shape;
    shape.kind = kind;
    shape.code = code;
    return shape;
}

// Reports its start, runs its body, then blocks until released; reports its destruction.
class FakeOperation : public Operation {
public:
    FakeOperation(std::uint64_t id, const Shape& shape, Probe* probe, StartLog* log = nullptr,
                  std::function<void()> body = {})
        : Operation(id), probe_(probe), log_(log), body_(std::move(body)),
          listedFolders_(shape.listedFolders), documentSourceFolderId_(shape.documentSourceFolderId) {
        type_ = shape.kind;
        persistenceOperation_ = shape.code;
        NIMB::Folder& folderRecord = folder_.write();
        folderRecord.id = shape.folderId;
        folderRecord.parentId = shape.folderParentId;
        folderRecord.oldParentId = shape.folderOldParentId;
        NIMB::Document& documentRecord = document_.write();
        documentRecord.id = shape.documentId;
        documentRecord.folderId = shape.documentFolderId;
        documentRecord.name = shape.documentName;
    }

    ~FakeOperation() override {
        if (probe_ != nullptr) probe_->destroyed.countDown();
    }

    void execute() override {
        if (log_ != nullptr) log_->add(id());
        if (probe_ != nullptr) probe_->started.countDown();
        if (body_) body_();
        if (probe_ != nullptr) probe_->release.wait();
    }

    // As the real kinds state theirs.
    NIMB::RequestFootprint footprint() const override {
        NIMB::RequestFootprint footprint = Operation::footprint();
        footprint.changes = type_ == Kind::File || type_ == Kind::Folder;
        if (type_ == Kind::File) {
            footprint.item = document_.read().id;
            footprint.container = document_.read().folderId;
            footprint.leaves = documentSourceFolderId_;
            footprint.name = document_.read().name;
        } else if (type_ == Kind::Folder) {
            footprint.item = folder_.read().id;
            footprint.itemIsFolder = true;
            footprint.container = folder_.read().parentId;
            footprint.leaves = folder_.read().oldParentId;
        }
        footprint.listed = listedFolders_;
        return footprint;
    }

private:
    Probe* probe_;
    StartLog* log_;
    std::function<void()> body_;
    std::vector<std::uint64_t> listedFolders_;
    std::uint64_t documentSourceFolderId_;
};

// A handler of the test's own with fakes that block until released. Every fake is released
// before the handler goes, so that a failing test ends instead of waiting for ever.
class SchedulerTest : public ::testing::Test {
protected:
    ~SchedulerTest() override { releaseAll(); }

    Probe& probe(std::size_t index) {
        while (probes_.size() <= index) probes_.emplace_back();
        return probes_[index];
    }

    // A fake whose id is its probe index + 1.
    FakeOperation* fake(std::size_t index, const Shape& shape = Shape(),
                        std::function<void()> body = {}) {
        return new FakeOperation(index + 1, shape, &probe(index), &log_, std::move(body));
    }

    void releaseAll() {
        for (Probe& p : probes_) p.release.countDown();
    }

    static bool hasStarted(Probe& p) { return p.started.remaining() == 0; }

    std::deque<Probe> probes_;
    StartLog log_;
    std::unique_ptr<OperationHandler> handler_ = std::make_unique<OperationHandler>();
};

enum class Queueing { OneByOne, Batch };

class QueueOrderTest : public SchedulerTest, public ::testing::WithParamInterface<Queueing> {};

TEST_P(QueueOrderTest, FourStartAtOnceAndTheRestInQueueOrder) {
    std::deque<Operation*> batch;
    for (std::size_t i = 0; i < 6; ++i) batch.push_back(fake(i));
    if (GetParam() == Queueing::Batch) {
        handler_->addOperations(batch);
    } else {
        for (Operation* operation : batch) handler_->queueOperation(operation);
    }

    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(probe(i).started.wait());
    EXPECT_EQ(handler_->getCurrentOperations(), 4u);
    EXPECT_FALSE(hasStarted(probe(4)));

    // Each end of an operation starts exactly the next one in the queue.
    probe(0).release.countDown();
    ASSERT_TRUE(probe(4).started.wait());
    EXPECT_FALSE(hasStarted(probe(5)));
    probe(1).release.countDown();
    ASSERT_TRUE(probe(5).started.wait());

    releaseAll();
    handler_->waitForOperationsToFinish();
    EXPECT_EQ(handler_->getCurrentOperations(), 0u);
    std::vector<std::uint64_t> order = log_.ids();
    ASSERT_EQ(order.size(), 6u);
    std::sort(order.begin(), order.begin() + 4);  // the first four race to report
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(probe(i).destroyed.wait());
}

INSTANTIATE_TEST_SUITE_P(Scheduler, QueueOrderTest,
                         ::testing::Values(Queueing::OneByOne, Queueing::Batch),
                         [](const ::testing::TestParamInfo<Queueing>& info) {
                             return info.param == Queueing::Batch ? "Batch" : "OneByOne";
                         });

TEST_F(SchedulerTest, AFourthTransferWaitsAndHoldsBackOnlyTheTransfersBehindIt) {
    for (std::size_t i = 0; i < 3; ++i) {
        handler_->queueOperation(fake(i, file(Code::Upload, 10 + i, 1 + i, "upload")));
    }
    handler_->queueOperation(fake(3, file(Code::Download, 20, 9, "download")));
    handler_->queueOperation(fake(4, file(Code::Upload, 21, 8, "later")));
    handler_->queueOperation(fake(5, ofKind(Kind::Account, Code::Login)));

    for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(probe(i).started.wait());
    // A slot is free: the account operation passes the transfers that wait for one.
    ASSERT_TRUE(probe(5).started.wait());
    EXPECT_EQ(handler_->getCurrentOperations(), 4u);
    EXPECT_FALSE(hasStarted(probe(3)));
    EXPECT_FALSE(hasStarted(probe(4)));

    // The transfers take the freed transfer slots in queue order.
    probe(0).release.countDown();
    ASSERT_TRUE(probe(3).started.wait());
    EXPECT_FALSE(hasStarted(probe(4)));
    probe(1).release.countDown();
    ASSERT_TRUE(probe(4).started.wait());
}

// One operation waits for a running one it conflicts with. What is queued after it starts at
// once unless it conflicts with the waiting one, which keeps its place before those that do.
TEST_F(SchedulerTest, AWaitingOperationHoldsBackOnlyWhatConflictsWithIt) {
    handler_->queueOperation(fake(0, folder(Code::Rename, 7, 1)));
    ASSERT_TRUE(probe(0).started.wait());
    handler_->queueOperation(fake(1, folder(Code::Remove, 7, 1)));   // waits for the rename
    handler_->queueOperation(fake(2, listing({7})));                 // waits for the removal
    handler_->queueOperation(fake(3, folder(Code::Rename, 30, 31)));  // unrelated
    handler_->queueOperation(fake(4, listing({40})));                // unrelated

    ASSERT_TRUE(probe(3).started.wait());
    ASSERT_TRUE(probe(4).started.wait());
    EXPECT_FALSE(hasStarted(probe(1)));
    EXPECT_FALSE(hasStarted(probe(2)));

    probe(0).release.countDown();
    ASSERT_TRUE(probe(1).started.wait());
    EXPECT_FALSE(hasStarted(probe(2)));
    probe(1).release.countDown();
    ASSERT_TRUE(probe(2).started.wait());
    const std::vector<std::uint64_t> order = log_.ids();
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(std::vector<std::uint64_t>(order.begin() + 3, order.end()),
              (std::vector<std::uint64_t>{2, 3}));
}

// An operation that must follow two running ones waits until both have their answer, whichever
// answers first.
TEST_F(SchedulerTest, AnOperationFollowingTwoRunningOnesWaitsForBoth) {
    for (const bool firstAnswersFirst : {true, false}) {
        SCOPED_TRACE(firstAnswersFirst ? "the first answers first" : "the second answers first");
        const std::size_t base = firstAnswersFirst ? 0 : 3;
        handler_->queueOperation(fake(base, folder(Code::Rename, 7, 1)));
        handler_->queueOperation(fake(base + 1, folder(Code::Rename, 9, 2)));
        ASSERT_TRUE(probe(base).started.wait());
        ASSERT_TRUE(probe(base + 1).started.wait());
        handler_->queueOperation(fake(base + 2, listing({7, 9})));
        probe(firstAnswersFirst ? base : base + 1).release.countDown();
        // The end of one is counted in the same step as what it lets start.
        ASSERT_TRUE(vt::testing::eventually(
            [&] { return handler_->getCurrentOperations() == 1 || hasStarted(probe(base + 2)); }));
        EXPECT_FALSE(hasStarted(probe(base + 2)));
        probe(firstAnswersFirst ? base + 1 : base).release.countDown();
        ASSERT_TRUE(probe(base + 2).started.wait());
        probe(base + 2).release.countDown();
        handler_->waitForOperationsToFinish();
    }
}

// A queued operation looks again for what it must follow once the running one it waited for
// has its answer: only operations queued before it count, whether one or several later ones
// meet it on a key. A later one taken for an earlier would hold it back while waiting for it,
// and neither would ever start.
TEST_F(SchedulerTest, AnOperationLookingAgainWaitsOnlyForEarlierOnes) {
    struct Case {
        const char* name;
        std::size_t later;  // renames of its container queued after it
    };
    std::size_t base = 0;
    for (const Case& c : {Case{"one later operation on the key", 1},
                          Case{"several later operations on the key", 3}}) {
        SCOPED_TRACE(c.name);
        handler_->queueOperation(fake(base, folder(Code::Rename, 7, 1)));
        ASSERT_TRUE(probe(base).started.wait());
        handler_->queueOperation(fake(base + 1, folder(Code::Remove, 7, 1)));  // waits for it
        // Each renames the container the removal names: it follows the removal.
        for (std::size_t i = 0; i < c.later; ++i) {
            handler_->queueOperation(fake(base + 2 + i, folder(Code::Rename, 1, 50 + i)));
        }
        probe(base).release.countDown();
        for (std::size_t i = 1; i < c.later + 2; ++i) {
            ASSERT_TRUE(probe(base + i).started.wait()) << "operation " << i << " never started";
            for (std::size_t after = i + 1; after < c.later + 2; ++after) {
                EXPECT_FALSE(hasStarted(probe(base + after)));
            }
            probe(base + i).release.countDown();
        }
        handler_->waitForOperationsToFinish();
        base += c.later + 2;
    }
}

// An operation reporting its answer runs the caller's code, which may queue an operation that
// conflicts with it and wait for that one to report: the reporting operation holds back
// nothing, and takes no slot, from the moment its answer arrived.
TEST_F(SchedulerTest, AnOperationWithItsAnswerHoldsNothingBack) {
    OperationHandler* handler = handler_.get();
    for (std::size_t i = 0; i < 4; ++i) {
        Operation* nested = fake(4 + i, folder(Code::Create, 0, 1));
        Probe* nestedProbe = &probe(4 + i);
        nestedProbe->release.countDown();
        handler_->queueOperation(fake(i, folder(Code::Create, 0, 1), [handler, nested, nestedProbe] {
            AnswerArrival::announce();
            handler->queueOperation(nested);
            ASSERT_TRUE(nestedProbe->destroyed.wait());
        }));
    }
    for (std::size_t i = 0; i < 8; ++i) ASSERT_TRUE(probe(i).started.wait());
    releaseAll();
    handler_->waitForOperationsToFinish();
}

// An answer the session applies before its report holds back a related operation until it
// says the answer is applied (or its request ends), not from the moment it arrived: the later
// operation must see the earlier one's effect.
TEST_F(SchedulerTest, AnAnswerBeingAppliedHoldsBackRelatedWorkUntilApplied) {
    enum class End { Settled, RequestEnds };
    for (End end : {End::Settled, End::RequestEnds}) {
        SCOPED_TRACE(end == End::Settled ? "settled" : "request ends");
        const std::size_t first = probes_.size();
        Operation* related = fake(first + 1, folder(Code::Remove, 7, 1));
        OperationHandler* handler = handler_.get();
        std::uint32_t runningWhileApplying = 0;
        handler_->queueOperation(fake(first, folder(Code::Rename, 7, 1), [&] {
            {
                AnswerArrival::Settling settling;
                AnswerArrival::announce();
                // Queued while the answer is being applied: the scheduler decides at once.
                handler->queueOperation(related);
                runningWhileApplying = handler->getCurrentOperations();
                if (end == End::Settled) AnswerArrival::settled();
            }
        }));
        ASSERT_TRUE(probe(first + 1).started.wait());
        EXPECT_EQ(runningWhileApplying, 1u);
        releaseAll();
        handler_->waitForOperationsToFinish();
    }
}

TEST_F(SchedulerTest, AnExceptionFromExecuteFreesTheSlotAndDeletesTheOperation) {
    struct Thrower {
        const char* what;
        std::function<void()> body;
    };
    struct NotAnException {};
    const Thrower throwers[] = {
        {"std::runtime_error", [] { throw std::runtime_error("request failed"); }},
        {"int", [] { throw 7; }},
        {"a type of its own", [] { throw NotAnException(); }},
        {"std::logic_error", [] { throw std::logic_error("bad state"); }},
    };
    // Four throwing operations fill every slot; the four queued behind them can only start if
    // each throw gave its slot back.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(throwers[i].what);
        probe(i).release.countDown();
        handler_->queueOperation(fake(i, Shape(), throwers[i].body));
    }
    for (std::size_t i = 4; i < 8; ++i) handler_->queueOperation(fake(i));

    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(throwers[i].what);
        EXPECT_TRUE(probe(i).destroyed.wait());
    }
    for (std::size_t i = 4; i < 8; ++i) ASSERT_TRUE(probe(i).started.wait());
    EXPECT_EQ(handler_->getCurrentOperations(), 4u);
}

TEST_F(SchedulerTest, DestroyingAHandlerWaitsForItsOperationsAndLeavesNoneBehind) {
    for (std::size_t i = 0; i < 6; ++i) handler_->queueOperation(fake(i));
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(probe(i).started.wait());

    std::vector<bool> destroyedWhenHandlerWent;
    std::thread destroyer([&] {
        handler_.reset();
        for (Probe& p : probes_) destroyedWhenHandlerWent.push_back(p.destroyed.remaining() == 0);
    });
    releaseAll();
    destroyer.join();

    EXPECT_EQ(destroyedWhenHandlerWent, std::vector<bool>(6, true));
}

TEST_F(SchedulerTest, AnOperationMayQueueOnItsOwnHandlerFromInsideExecute) {
    Operation* followUp = fake(1);
    OperationHandler* handler = handler_.get();
    handler_->queueOperation(fake(0, Shape(), [handler, followUp] { handler->queueOperation(followUp); }));
    ASSERT_TRUE(probe(1).started.wait());
}

TEST(OperationHandler, CreateIdIsUniqueAndGaplessAcrossThreads) {
    constexpr std::size_t threadCount = 8;
    constexpr std::size_t idsPerThread = 2000;
    std::vector<std::vector<std::uint64_t>> ids(threadCount);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back([&ids, t] {
            for (std::size_t i = 0; i < idsPerThread; ++i) ids[t].push_back(OperationHandler::createId());
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<std::uint64_t> all;
    for (const auto& some : ids) {
        EXPECT_TRUE(std::is_sorted(some.begin(), some.end()));
        all.insert(all.end(), some.begin(), some.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GE(all.front(), 1u);
    EXPECT_EQ(all.back() - all.front() + 1, all.size());
}

TEST(OperationHandler, GetHandlerGivesOneHandlerPerName) {
    OperationHandler* requests = OperationHandler::getHandler("Requests");
    ASSERT_NE(requests, nullptr);
    EXPECT_EQ(OperationHandler::getHandler("Requests"), requests);
    EXPECT_NE(OperationHandler::getHandler("Other"), requests);
}

// --- Process exit while operations run (in a child process) ---

struct ChildResult {
    std::string output;
    int status = 0;
    bool hung = false;  // killed after the watchdog ran out
};

void writeText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The child's end of the pipe to the parent, for what it says while it exits.
int childToParent = -1;

// Made at load, so destroyed at exit after the handlers have been shut down (they are set up
// on first use, later): what the child says here comes after every wait of the exit.
struct SayDoneAtExit {
    ~SayDoneAtExit() {
        if (childToParent >= 0) writeText(childToParent, "exit done\n");
    }
} sayDoneAtExit;

// Queued by the children: reports, waits for the parent's go, reports again.
FakeOperation* pipeOperation(int toParent, int fromParent) {
    return new FakeOperation(OperationHandler::createId(), Shape(), nullptr, nullptr, [toParent, fromParent] {
        writeText(toParent, "started\n");
        char go = 0;
        while (::read(fromParent, &go, 1) < 0 && errno == EINTR) {
        }
        writeText(toParent, "finished\n");
    });
}

// Runs `child` in a forked process. The child says "exiting" when its exit begins (an exit
// handler made after getHandler, so it runs before the handlers are shut down) and "exit done"
// when the exit has got past them; this process lets the child's operations go only after
// "exiting". An exit that does not wait for them says "exit done" before they say "finished",
// or ends before they can.
ChildResult runChild(void (*child)(int toParent, int fromParent)) {
    int up[2];
    int down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        childToParent = up[1];
        child(up[1], down[0]);
        std::_Exit(99);  // the child must end by exit itself
    }
    ::close(up[1]);
    ::close(down[0]);

    ChildResult result;
    bool released = false;
    for (;;) {
        pollfd readable{up[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, 60000);  // a watchdog only
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            result.hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(up[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
        if (!released && result.output.find("exiting\n") != std::string::npos) {
            writeText(down[1], std::string(16, 'g'));  // one byte per waiting operation
            released = true;
        }
    }
    ::close(up[0]);
    ::close(down[1]);
    ::waitpid(pid, &result.status, 0);
    return result;
}

std::size_t countOf(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

// The child ended normally, after `finished` operations had finished, all of them between the
// start and the end of its exit.
void expectExitWaitedFor(const ChildResult& result, std::size_t finished) {
    EXPECT_FALSE(result.hung) << result.output;
    ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(countOf(result.output, "finished\n"), finished) << result.output;
    const std::size_t exitDone = result.output.find("exit done\n");
    ASSERT_NE(exitDone, std::string::npos) << result.output;
    EXPECT_LT(result.output.find("exiting\n"), result.output.find("finished\n")) << result.output;
    EXPECT_GT(exitDone, result.output.rfind("finished\n")) << result.output;
}

void sayExitingAtExit() {
    std::atexit([] { writeText(childToParent, "exiting\n"); });
}

TEST(OperationHandlerExit, ProcessExitWaitsForRunningAndQueuedOperations) {
    const ChildResult result = runChild([](int toParent, int fromParent) {
        OperationHandler* requests = OperationHandler::getHandler("Requests");
        sayExitingAtExit();
        for (int i = 0; i < 5; ++i) requests->queueOperation(pipeOperation(toParent, fromParent));
        std::exit(0);
    });
    expectExitWaitedFor(result, 5);
}

TEST(OperationHandlerExit, ExitFromInsideAnOperationWaitsForTheOthersButNotItself) {
    const ChildResult result = runChild([](int toParent, int fromParent) {
        OperationHandler* requests = OperationHandler::getHandler("Requests");
        sayExitingAtExit();
        requests->queueOperation(pipeOperation(toParent, fromParent));
        requests->queueOperation(new FakeOperation(OperationHandler::createId(), Shape(), nullptr, nullptr,
                                                   [] { std::exit(0); }));
        for (;;) ::pause();
    });
    expectExitWaitedFor(result, 1);
}

// An object that ends after the handlers have shut down at exit (it was made before their
// first use) still has what it queues run, and reported, before the process ends.
TEST(OperationHandlerExit, AnOperationQueuedAfterTheShutDownStillRuns) {
    const ChildResult result = runChild([](int toParent, int) {
        struct QueuesAtItsEnd {
            int toParent;
            ~QueuesAtItsEnd() {
                const int to = toParent;
                OperationHandler::getHandler("Requests")->queueOperation(new FakeOperation(
                    OperationHandler::createId(), Shape(), nullptr, nullptr,
                    [to] { writeText(to, "late operation ran\n"); }));
            }
        };
        static QueuesAtItsEnd late{toParent};
        OperationHandler::getHandler("Requests");
        std::exit(0);
    });
    EXPECT_FALSE(result.hung) << result.output;
    ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(countOf(result.output, "late operation ran\n"), 1u) << result.output;
}

// Operations whose server never answers: exit does not wait for the server. Their exchanges
// are cut, each reports its failure once, and the exit goes on. Under the service's own
// bounds an exchange would wait for minutes, far beyond the parent's watchdog.
TEST(OperationHandlerExit, ExitCutsExchangesThatWaitForTheServer) {
    const ChildResult result = runChild([](int toParent, int) {
        static vt::testing::LocalService* service = nullptr;
        service = new vt::testing::LocalService(vt::testing::uniqueLoopbackAddress(2));
        // Registered before the handlers exist, so it runs after their exit guard: the service
        // stays up while the exchanges are cut, then goes.
        std::atexit([] { delete service; });
        ConnectionFactory::getInstance().setHost(service->address());
        const vt::testing::RequestMatch page = vt::testing::RequestMatch::rest("GET", "/v1/page");
        service->neverAnswer(page);
        OperationHandler* requests = OperationHandler::getHandler("Requests");
        for (int i = 0; i < 2; ++i) {
            requests->queueOperation(new FakeOperation(OperationHandler::createId(), Shape(), nullptr, nullptr,
                                                       [toParent] {
                auto connection = ConnectionFactory::getInstance().getSecureConnection("", "");
                connection->setUri("/v1/page");
                connection->setCallback([toParent](bool ok, std::string, unsigned int, NIMB::EventProtocol*) {
                    writeText(toParent, ok ? "answered\n" : "failed\n");
                });
                connection->send();
            }));
        }
        // Both exchanges wait for their answers before the exit begins.
        if (!service->waitForRequests(page, 2, Latch::kGenerousTimeout)) std::_Exit(3);
        std::exit(0);
    });
    EXPECT_FALSE(result.hung) << result.output;
    ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
    EXPECT_EQ(WEXITSTATUS(result.status), 0);
    EXPECT_EQ(countOf(result.output, "failed\n"), 2u) << result.output;
    EXPECT_EQ(countOf(result.output, "answered\n"), 0u) << result.output;
    EXPECT_NE(result.output.find("exit done\n"), std::string::npos) << result.output;
}

// A peer that is gone when an operation writes to it: the write fails, the process lives on. Run
// in a child with the default SIGPIPE action, which would end it (the local service of other
// tests ignores the signal for the whole process and would hide the fault).
TEST(OperationHandlerSignals, AWriteToAClosedPeerFailsInsteadOfEndingTheProcess) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The default action, not blocked: what an application that never thought of SIGPIPE has
        // (a test runner may start us with it blocked).
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &brokenPipe, nullptr);
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::_Exit(2);
        ::close(ends[1]);
        int failure = 0;
        {
            OperationHandler handler;  // its destructor waits for the operation
            handler.queueOperation(new FakeOperation(OperationHandler::createId(), Shape(), nullptr, nullptr,
                                                     [&failure, fd = ends[0]] {
                                                         if (::write(fd, "x", 1) < 0) failure = errno;
                                                     }));
        }
        std::_Exit(failure == EPIPE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
