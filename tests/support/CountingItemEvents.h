#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "internal/model/Container.h"
#include "internal/model/Item.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/Object.h"
#include "support/CallLog.h"
#include "support/Latch.h"

// An internal item delegate (or session listener) that writes every call it receives to `log`
// and counts them, so a test waits for the reports it expects and then checks there were no
// more: one report per request. An item is written "id/parentId/name" as it is at the call
// ("empty" for none); the last item handed over is kept for identity checks.
//
// Thread safety: safe for concurrent use; `countMutex_` guards the count and the last item.
class CountingItemEvents : public VTN::ItemEventProtocol {
public:
    CallLog log;

    static std::string describe(const std::shared_ptr<VTN::Item>& item) {
        return item == nullptr ? "empty"
                               : std::to_string(item->id()) + "/" +
                                     std::to_string(item->parentId()) + "/" + item->name();
    }

    // True once `count` calls have arrived, false after the timeout.
    bool waitFor(std::size_t count,
                 std::chrono::milliseconds timeout = Latch::kGenerousTimeout) {
        std::unique_lock<std::mutex> lock(countMutex_);
        return arrived_.wait_for(lock, timeout, [&] { return count_ >= count; });
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(countMutex_);
        return count_;
    }
    std::shared_ptr<VTN::Item> lastItem() const {
        std::lock_guard<std::mutex> lock(countMutex_);
        return lastItem_;
    }

    void onObjectAdded(std::shared_ptr<VTN::Object> o) override { item("onObjectAdded", o); }
    void onMetadataAdded(std::shared_ptr<VTN::Object> o) override { item("onMetadataAdded", o); }
    void onObjectMoved(std::shared_ptr<VTN::Object> o) override { item("onObjectMoved", o); }
    void onObjectRenamed(std::shared_ptr<VTN::Object> o) override { item("onObjectRenamed", o); }
    void onStreamsLoaded(std::shared_ptr<VTN::Object> o) override { item("onStreamsLoaded", o); }
    void onObjectRemoved(std::uint64_t id, std::string name) override {
        log.add("onObjectRemoved", id, name);
        arrive(nullptr);
    }
    void onContainerAdded(std::shared_ptr<VTN::Container> c) override {
        item("onContainerAdded", c);
    }
    void onContainerMoved(std::shared_ptr<VTN::Container> c) override {
        item("onContainerMoved", c);
    }
    void onContainerRenamed(std::shared_ptr<VTN::Container> c) override {
        item("onContainerRenamed", c);
    }
    void onContainerRestored(std::shared_ptr<VTN::Container> c) override {
        item("onContainerRestored", c);
    }
    void onContainerRemoved(std::uint64_t id, std::string name) override {
        log.add("onContainerRemoved", id, name);
        arrive(nullptr);
    }
    void onItemError(std::shared_ptr<VTN::Item> i, std::int32_t itemType, std::uint32_t code,
                     std::string reason, std::string message) override {
        log.add("onItemError", describe(i), itemType, code, reason, message);
        arrive(std::move(i));
    }

protected:
    // For delegates of other kinds built on this one (a transfer's, say).
    template <class T>
    void item(const char* name, std::shared_ptr<T> i) {
        log.add(name, describe(i));
        arrive(std::move(i));
    }
    void arrive(std::shared_ptr<VTN::Item> i) {
        std::lock_guard<std::mutex> lock(countMutex_);
        ++count_;
        lastItem_ = std::move(i);
        arrived_.notify_all();
    }

private:
    mutable std::mutex countMutex_;  // guards count_ and lastItem_
    std::condition_variable arrived_;
    std::size_t count_ = 0;
    std::shared_ptr<VTN::Item> lastItem_;
};
