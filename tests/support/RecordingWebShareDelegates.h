/*
 * Records publish and subscribe reports for tests that wait on a latch and then check the log.
 * Both delegates inherit the same base, which holds the log, the latch and the last kept items. A
 * report that carries items first stores them with keep(), then passes their text to record(),
 * which logs, counts down and may throw. That order lets a test released by the latch find both
 * the log line and the items in place.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/model/Item.h"
#include "internal/model/PublishEventProtocol.h"
#include "internal/queries/QueryResult.h"
#include "internal/model/SubscribeEventProtocol.h"
#include "support/CallLog.h"
#include "support/Latch.h"

// Publish and subscribe delegates that write every report to `log` and count `reported` down
// once per report, so a test waits for the number of reports it expects. Items travel as
// "[id:name,id:name]"; the items of the last report are kept for a closer look. With
// `throwAfterReport` set, every report throws once it has been recorded.
//
// Thread safety: safe for concurrent use.
class WebShareReportLog {
public:
    // The latch is sized up front, so the expected number must be known before the first report.
    explicit WebShareReportLog(std::size_t expected) : reported(expected) {}

    CallLog log;
    Latch reported;
    bool throwAfterReport = false;  // set before any report

    static std::string describe(const std::vector<std::shared_ptr<VTN::Item>>& items) {
        std::string text = "[";
        for (const auto& item : items) {
            // The text holds more than its opening bracket from the second item on, which is when
            // a comma is needed. Item 4 named a followed by a null pointer gives [4:a,empty], and
            // an empty list gives [].
            text += (text.size() > 1 ? "," : "") +
                    (item ? std::to_string(item->id()) + ":" + item->name() : "empty");
        }
        return text + "]";
    }

    std::vector<std::shared_ptr<VTN::Item>> lastItems() const {
        // The vector is copied under the lock, but its pointers still share the items with the
        // delegate.
        std::lock_guard<std::mutex> lock(itemsMutex_);
        return lastItems_;
    }

protected:
    template <typename... Args>
    void record(const char* name, const Args&... args) {
        // Logged before the countdown, so a thread released by the latch sees this line.
        log.add(name, args...);
        reported.countDown();
        // Thrown last, so a throwing report is still logged and counted. The flag is read without
        // a lock, which is why it must be set beforehand.
        if (throwAfterReport) {
            throw std::runtime_error(std::string("delegate refused ") + name);
        }
    }
    void keep(const std::vector<std::shared_ptr<VTN::Item>>& items) {
        std::lock_guard<std::mutex> lock(itemsMutex_);
        lastItems_ = items;
    }

private:
    mutable std::mutex itemsMutex_;  // guards lastItems_
    std::vector<std::shared_ptr<VTN::Item>> lastItems_;
};

class RecordingPublishEvents : public VTN::PublishEventProtocol, public WebShareReportLog {
public:
    explicit RecordingPublishEvents(std::size_t expected = 1) : WebShareReportLog(expected) {}

    void onListMyPublications(std::shared_ptr<VTN::QueryResult> result) override {
        // A null result is treated as an empty list: it logs [] and replaces the items kept
        // earlier.
        const auto items = result ? result->getItemsSnapshot()
                                  : std::vector<std::shared_ptr<VTN::Item>>();
        keep(items);
        record("onListMyPublications", describe(items));
    }
    void onItemsPublished(std::vector<std::shared_ptr<VTN::Item>> items) override {
        keep(items);
        record("onItemsPublished", describe(items));
    }
    void onItemsUnpublished(std::uint64_t publishId, std::uint64_t itemId) override {
        // Only ids arrive here, so lastItems() keeps returning what an earlier report stored;
        // errors behave the same way.
        record("onItemsUnpublished", publishId, itemId);
    }
    void onPublishError(std::int32_t itemType, std::uint32_t code, std::string reason,
                        std::string message) override {
        record("onPublishError", itemType, code, reason, message);
    }
};

// Mirrors the publish delegate for subscriptions, with the same null handling and the same
// keep-then-record order.
class RecordingSubscribeEvents : public VTN::SubscribeEventProtocol, public WebShareReportLog {
public:
    explicit RecordingSubscribeEvents(std::size_t expected = 1) : WebShareReportLog(expected) {}

    void onListMySubscriptions(std::shared_ptr<VTN::QueryResult> result) override {
        const auto items = result ? result->getItemsSnapshot()
                                  : std::vector<std::shared_ptr<VTN::Item>>();
        keep(items);
        record("onListMySubscriptions", describe(items));
    }
    void onItemSubscribed(std::vector<std::shared_ptr<VTN::Item>> items) override {
        keep(items);
        record("onItemSubscribed", describe(items));
    }
    void onItemUnsubscribed(std::uint64_t subscribeId, std::uint64_t itemId) override {
        record("onItemUnsubscribed", subscribeId, itemId);
    }
    void onSubscribeError(std::int32_t itemType, std::uint32_t code, std::string reason,
                          std::string message) override {
        record("onSubscribeError", itemType, code, reason, message);
    }
};
