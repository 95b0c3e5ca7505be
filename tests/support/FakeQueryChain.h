#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/model/Container.h"
#include "internal/model/Filter.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/queries/QueryChain.h"
#include "internal/queries/QueryResultInternal.h"
#include "support/CallLog.h"

// An internal query chain that records each join in `log` and answers it as the test
// scripted: with a result of n entries or with the missing-key failure, either at once on
// the joining thread (as a chain does for a join it starts while idle) or from a thread of
// its own (as for a step that had to load). A join without a scripted answer is kept and
// never answered, so its adapter is released unanswered when the chain goes. Joins are
// logged as join("shape","container to query","key1","key2",constraints' count,
// "container for results"), "-" for a container not given.
//
// Thread safety: safe for concurrent use; threads it started are joined when it goes.
class FakeQueryChain : public VTN::QueryChain {
public:
    struct Answer {
        bool succeeds = true;
        std::uint64_t entries = 0;
        bool later = false;  // from a thread of its own
    };

    static Answer result(std::uint64_t entries, bool later = false) {
        return {true, entries, later};
    }
    static Answer missingKey(bool later = false) { return {false, 0, later}; }

    ~FakeQueryChain() override {
        for (std::thread& thread : threads_) thread.join();
    }

    void script(std::vector<Answer> answers) {
        std::lock_guard<std::mutex> lock(fakeMutex_);
        answers_.assign(answers.begin(), answers.end());
    }

    // Delivers the query's result, as the session does before calling the query's delegate.
    void deliver(std::uint64_t entries) { setResult(makeResult(entries)); }

    std::shared_ptr<VTN::QueryChain> join(std::shared_ptr<VTN::Container> toQuery,
                                          std::string key1, std::string key2,
                                          std::shared_ptr<VTN::ItemEventProtocol> d) override {
        return record("short", toQuery, key1, key2, nullptr, nullptr, std::move(d));
    }
    std::shared_ptr<VTN::QueryChain> join(std::shared_ptr<VTN::Container> toQuery,
                                          std::string key1, std::string key2, VTN::Filter f,
                                          std::shared_ptr<VTN::ItemEventProtocol> d) override {
        return record("constraints", toQuery, key1, key2, &f, nullptr, std::move(d));
    }
    std::shared_ptr<VTN::QueryChain> join(std::shared_ptr<VTN::Container> toQuery,
                                          std::string key1, std::string key2,
                                          std::shared_ptr<VTN::Container> forResults,
                                          std::shared_ptr<VTN::ItemEventProtocol> d) override {
        return record("forResults", toQuery, key1, key2, nullptr, forResults, std::move(d));
    }
    std::shared_ptr<VTN::QueryChain> join(std::shared_ptr<VTN::Container> toQuery,
                                          std::string key1, std::string key2, VTN::Filter f,
                                          std::shared_ptr<VTN::Container> forResults,
                                          std::shared_ptr<VTN::ItemEventProtocol> d) override {
        return record("both", toQuery, key1, key2, &f, forResults, std::move(d));
    }

    CallLog log;
    std::weak_ptr<FakeQueryChain> self;  // what each join hands back: this chain

private:
    static std::shared_ptr<VTN::QueryResultInternal> makeResult(std::uint64_t entries) {
        auto made = std::make_shared<VTN::QueryResultInternal>();
        made->totalCount(entries);
        made->initItems();
        return made;
    }

    void setResult(std::shared_ptr<VTN::QueryResult> result) {
        NIMB::MutexLock lock(chainMutex_);
        queryResult_ = std::move(result);
    }

    std::shared_ptr<VTN::QueryChain> record(const char* shape,
                                            const std::shared_ptr<VTN::Container>& toQuery,
                                            const std::string& key1, const std::string& key2,
                                            const VTN::Filter* constraints,
                                            const std::shared_ptr<VTN::Container>& forResults,
                                            std::shared_ptr<VTN::ItemEventProtocol> delegate) {
        log.add("join", shape, toQuery ? toQuery->name() : std::string("-"), key1, key2,
                constraints ? constraints->getCount() : 0u,
                forResults ? forResults->name() : std::string("-"));
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(fakeMutex_);
            if (answers_.empty()) {
                kept_.push_back(std::move(delegate));
                return self.lock();
            }
            answer = answers_.front();
            answers_.pop_front();
        }
        auto report = [this, answer, delegate] {
            if (answer.succeeds) {
                auto joined = makeResult(answer.entries);
                setResult(joined);
                delegate->onQueryLoaded(joined);
            } else {
                delegate->onJoinError(400, "Bad Request", "Key1 does not exist on table.");
            }
        };
        if (answer.later) {
            std::lock_guard<std::mutex> lock(fakeMutex_);
            threads_.emplace_back(report);
        } else {
            report();
        }
        return self.lock();
    }

    std::mutex fakeMutex_;  // guards answers_, kept_ and threads_
    std::deque<Answer> answers_;
    std::vector<std::shared_ptr<VTN::ItemEventProtocol>> kept_;
    std::vector<std::thread> threads_;
};

// Makes a fake chain that hands itself back from its joins.
inline std::shared_ptr<FakeQueryChain> makeFakeQueryChain() {
    auto chain = std::make_shared<FakeQueryChain>();
    chain->self = chain;
    return chain;
}
