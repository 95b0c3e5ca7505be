#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/InsideReport.h"
#include "support/Latch.h"
#include "vtr/Container.h"
#include "vtr/DefaultCtor.h"
#include "vtr/Object.h"
#include "vtr/Vantrel.h"
#include "vtr/delegate/Error.h"
#include "vtr/delegate/SessionDelegates.h"
#include "vtr/delegate/VantrelListener.h"
#include "vtr/util/Context.h"

// Records the reports of a public log-in; `reported` opens at the first.
//
// Thread safety: reports arrive on operation threads; read the fields after `reported`.
class RecordingLogIn : public vtr::delegate::LogInDelegate {
public:
    void onLogInSuccess(vtr::Vantrel&& session) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->session = std::move(session);
        }
        ++successes;
        reported.countDown();
    }
    void onLogInError(vtr::delegate::Error&& error, vtr::util::Context&& context) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->error = std::move(error);
            this->context = std::move(context);
        }
        ++errors;
        reported.countDown();
    }

    Latch reported;
    std::atomic<int> successes{0};
    std::atomic<int> errors{0};
    std::mutex mutex;  // guards the fields below
    vtr::Vantrel session{vtr::DefaultCtor{}};
    vtr::delegate::Error error;
    vtr::util::Context context;
};

// Records the reports of a public account creation; `reported` opens at the first.
class RecordingCreateAccount : public vtr::delegate::CreateAccountDelegate {
public:
    void onCreateAccountSuccess(vtr::UserId&& userId) override {
        this->userId = userId;
        ++successes;
        reported.countDown();
    }
    void onCreateAccountError(vtr::delegate::Error&& error, vtr::util::Context&& context) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->error = std::move(error);
            this->context = std::move(context);
        }
        ++errors;
        reported.countDown();
    }

    Latch reported;
    std::atomic<int> successes{0};
    std::atomic<int> errors{0};
    std::atomic<vtr::UserId> userId{0};
    std::mutex mutex;  // guards the fields below
    vtr::delegate::Error error;
    vtr::util::Context context;
};

// Records every change a session listener hears, as "<event> <name or id>" lines in order.
class RecordingListener : public vtr::delegate::VantrelListenerDelegate {
public:
    void onRemoteObjectAdded(vtr::Object&& object) override { add("objectAdded " + object.name()); }
    void onRemoteObjectMoved(vtr::Object&& object) override { add("objectMoved " + object.name()); }
    void onRemoteObjectRemoved(unsigned long id, std::string name) override {
        add("objectRemoved " + std::to_string(id) + " " + name);
    }
    void onRemoteObjectRenamed(vtr::Object&& object) override {
        add("objectRenamed " + object.name());
    }
    void onRemoteContainerAdded(vtr::Container&& container) override {
        add("containerAdded " + container.name());
    }
    void onRemoteContainerMoved(vtr::Container&& container) override {
        add("containerMoved " + container.name());
    }
    void onRemoteContainerRemoved(unsigned long id, std::string name) override {
        add("containerRemoved " + std::to_string(id) + " " + name);
    }
    void onRemoteContainerRenamed(vtr::Container&& container) override {
        add("containerRenamed " + container.name());
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // True once at least `count` changes have been heard and their calls have returned.
    bool waitForEvents(std::size_t count,
                       std::chrono::milliseconds timeout = Latch::kGenerousTimeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return heard_.wait_for(lock, timeout, [&] { return returned_ >= count; });
    }

private:
    // Records the change, then runs what a test armed with InsideReport.
    void add(std::string event) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(event));
        }
        InsideReport::run([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++returned_;
            heard_.notify_all();
        });
    }

    mutable std::mutex mutex_;  // guards events_ and returned_
    mutable std::condition_variable heard_;
    std::vector<std::string> events_;
    std::size_t returned_ = 0;
};
