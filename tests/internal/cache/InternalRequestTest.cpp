/*
 * Exercises how a request pairs a recorded change with the operation that carries it out. A
 * factory lambda receives the new id and builds the operation, so record and operation share one
 * id, which the tests then use to look the record up in a local ChangeManager. One test lets the
 * operation really run and synchronises through a latch and the "Requests" handler. The tests that
 * pass true and a holder callback catch the operation in a vector instead, so they can inspect it
 * without it being executed.
 */
#include "internal/cache/InternalRequest.h"

#include "operations/OperationHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "support/Latch.h"

namespace {

// An operation that reports whether its change was already recorded when it ran.
class ProbeOperation : public NIMB::Operation {
public:
    ProbeOperation(std::uint64_t id, VTN::ChangeManager& changes, std::atomic<int>& found,
                   Latch& ran)
        : Operation(id), changes_(changes), found_(found), ran_(ran) {}
    // The lookup comes before the countdown, so a thread released by the latch already sees the
    // final value of found_.
    void execute() override {
        if (changes_.containsChange(id())) {
            ++found_;
        }
        ran_.countDown();
    }

private:
    VTN::ChangeManager& changes_;
    std::atomic<int>& found_;
    Latch& ran_;
};

VTN::Change pendingChange() {
    return VTN::Change(7, 9, VTN::Change::kRename, VTN::Change::kPending);
}

TEST(InternalRequestTest, TheChangeIsRecordedBeforeTheOperationRunsAndTheLinkLivesWithIt) {
    VTN::ChangeManager changes;
    std::atomic<int> found{0};
    Latch ran;
    auto link = std::make_shared<int>(1);
    // The shared pointer is moved into send below, so the test keeps no owner of its own and the
    // weak pointer can expire once the request side lets go.
    std::weak_ptr<int> watched = link;
    const std::uint64_t id = VTN::InternalRequest::send(
        changes, pendingChange(),
        [&](std::uint64_t opId) { return new ProbeOperation(opId, changes, found, ran); },
        std::move(link));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(ran.wait());
    // The latch opens inside execute(), while the operation still exists and may hold the link.
    // Without this second wait, the expiry check below could run too early.
    NIMB::OperationHandler::getHandler("Requests")->waitForOperationsToFinish();
    EXPECT_EQ(found.load(), 1);
    EXPECT_EQ(changes.getChange(id).id(), id);
    EXPECT_TRUE(watched.expired());
}

TEST(InternalRequestTest, AnOperationThatMustWaitGoesToTheHolderAndIsNotRun) {
    VTN::ChangeManager changes;
    std::atomic<int> found{0};
    Latch ran;
    // Declared after the objects the probe refers to, so the held operations are destroyed before
    // them.
    std::vector<std::unique_ptr<NIMB::Operation>> held;
    const std::uint64_t id = VTN::InternalRequest::send(
        changes, pendingChange(),
        [&](std::uint64_t opId) { return new ProbeOperation(opId, changes, found, ran); },
        nullptr, true, [&](NIMB::Operation* op) { held.emplace_back(op); });
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front()->id(), id);
    EXPECT_TRUE(changes.containsChange(id));
    // Still at one because execute(), the sole place that counts down, has not run.
    EXPECT_EQ(ran.remaining(), 1u);
}

// An operation whose footprint says it makes its item (or not).
class MakingOperation : public NIMB::Operation {
public:
    MakingOperation(std::uint64_t id, bool makes) : Operation(id), makes_(makes) {}
    void execute() override {}
    // Starts from the base footprint and overrides one field, leaving the rest at their defaults.
    NIMB::RequestFootprint footprint() const override {
        NIMB::RequestFootprint footprint = Operation::footprint();
        footprint.makesItsItem = makes_;
        return footprint;
    }

private:
    bool makes_;
};

// Whether a request makes its item is its footprint's word, whichever way its record is
// stored: the answer reads it from the record (a refused creation takes its item out).
TEST(InternalRequestTest, TheRecordSaysWhatTheFootprintSaysOfTheItem) {
    // Both values of makes are tried on both paths, so a record that merely reflected the path
    // taken would fail two of the four cases.
    struct Case {
        const char* name;
        bool makes;
        bool builtAlready;
    } cases[] = {{"a creation", true, false},
                 {"a change", false, false},
                 {"an upload that makes its document", true, true},
                 {"an upload of a stream", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VTN::ChangeManager changes;
        std::vector<std::unique_ptr<NIMB::Operation>> held;
        const auto hold = [&](NIMB::Operation* op) { held.emplace_back(op); };
        std::uint64_t id = 0;
        if (c.builtAlready) {
            // A ready-built operation needs its id at construction, so the id is created first
            // here; send instead hands one to the factory.
            id = NIMB::OperationHandler::createId();
            VTN::InternalRequest::sendBuilt(changes, pendingChange(),
                                            new MakingOperation(id, c.makes), nullptr, true, hold);
        } else {
            id = VTN::InternalRequest::send(
                changes, pendingChange(),
                [&](std::uint64_t opId) { return new MakingOperation(opId, c.makes); }, nullptr,
                true, hold);
        }
        ASSERT_EQ(held.size(), 1u);
        const auto record = changes.take(id);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->id(), id);
        EXPECT_EQ(record->makesItsItem, c.makes);
    }
}

TEST(InternalRequestTest, NoOperationLeavesNoChangeBehind) {
    VTN::ChangeManager changes;
    const std::uint64_t id = VTN::InternalRequest::send(
        changes, pendingChange(), [](std::uint64_t) { return nullptr; }, nullptr);
    // An id of 0 signals that nothing was sent, which is why the first test asserts a non-zero id
    // before waiting.
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(changes.takeAllChanges().empty());
}

}  // namespace
