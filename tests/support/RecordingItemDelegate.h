/*
 * Takes the success, error and progress callbacks of container and object operations and turns
 * them into state that a test reads from its own thread. A final callback first stores the payload
 * it keeps, then hands one line to final(), which appends it and wakes waitFor(); a test that
 * waits first and reads afterwards therefore finds the payload in place. Progress callbacks add
 * numbers and a thread id but no line, so they do not end a wait. Nothing is reset between
 * operations. One non-recursive mutex guards the state, so a helper must release it before calling
 * the next.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/InsideReport.h"
#include "support/WaitBounds.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/delegate/ItemDelegates.h"
#include "vtr/delegate/TransferDelegates.h"
#include "vtr/delegate/TransferError.h"
#include "vtr/util/Context.h"

// One delegate for every operation on containers and objects (creation, key values, streams,
// transfers, move, rename, removal): it records each report as a line, keeps the last handle,
// the last error's Context and the progress, and lets a test wait for the final reports.
//   success(docs)            a container or object, by name
//   success(12,docs)         a removal: id and name
//   success(2 streams)       a stream listing
//   error(404,"Not Found","...")
// A memory download's buffer is kept when `keepBuffer` is set, else dropped by the library.
//
// Thread safety: safe for concurrent use; reports come from any thread.
class RecordingItemDelegate : public vtr::delegate::CreateContainerDelegate,
                              public vtr::delegate::CreateObjectDelegate,
                              public vtr::delegate::UpdateKeyValuesDelegate,
                              public vtr::delegate::GetStreamsDelegate,
                              public vtr::delegate::container::MoveDelegate,
                              public vtr::delegate::container::RenameDelegate,
                              public vtr::delegate::container::RemoveDelegate,
                              public vtr::delegate::object::MoveDelegate,
                              public vtr::delegate::object::RenameDelegate,
                              public vtr::delegate::object::RemoveDelegate,
                              public vtr::delegate::UploadDelegate,
                              public vtr::delegate::DownloadDelegate,
                              public vtr::delegate::DownloadBinaryDelegate {
public:
    static inline const std::chrono::milliseconds kGenerousTimeout = vt::testing::generousWait();
    using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    explicit RecordingItemDelegate(bool keepBuffer = false) : keepBuffer_(keepBuffer) {}

    void onCreateContainerSuccess(vtr::Container&& c) override { container(std::move(c)); }
    void onMoveSuccess(vtr::Container&& c) override { container(std::move(c)); }
    void onRenameSuccess(vtr::Container&& c) override { container(std::move(c)); }
    void onCreateObjectSuccess(vtr::Object&& o) override { object(std::move(o)); }
    void onUpdateKeyValuesSuccess(vtr::Object&& o) override { object(std::move(o)); }
    void onMoveSuccess(vtr::Object&& o) override { object(std::move(o)); }
    void onRenameSuccess(vtr::Object&& o) override { object(std::move(o)); }
    void onUploadSuccess(vtr::Object&& o) override { object(std::move(o)); }
    // The path goes in before object() runs, because object() ends by publishing the line that
    // wakes the test. The inner block gives the mutex back first; object() locks it again and
    // would deadlock otherwise.
    void onDownloadSuccess(vtr::Object&& o, std::string path) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            path_ = path;
        }
        object(std::move(o));
    }
    void onDownloadBinarySuccess(vtr::Object&& o, std::unique_ptr<char[]> data,
                                 std::size_t size) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Without keepBuffer_ the bytes go away with the `data` parameter, while the size is
            // still recorded: a 10-byte download then gives bufferSize() 10 and a null
            // takeBuffer().
            if (keepBuffer_) buffer_ = std::move(data);
            bufferSize_ = size;
        }
        object(std::move(o));
    }
    // No handle comes with a removal, so lastContainer() and lastObject() keep what an earlier
    // report left.
    void onRemoveSuccess(std::uint64_t id, std::string name) override {
        final("success(" + std::to_string(id) + "," + name + ")");
    }
    void onGetStreamsSuccess(std::vector<vtr::Stream>&& streams) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // `streams` is a named reference, so this copies instead of moving, and the size()
            // read below still sees the full list.
            streams_ = streams;
        }
        final("success(" + std::to_string(streams.size()) + " streams)");
    }

    void onCreateContainerError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        error(e, c);
    }
    void onCreateObjectError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        error(e, c);
    }
    void onUpdateKeyValuesError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        error(e, c);
    }
    void onGetStreamsError(vtr::delegate::Error&& e, vtr::util::Context&& c) override {
        error(e, c);
    }
    void onMoveError(vtr::delegate::Error&& e, vtr::util::Context&& c) override { error(e, c); }
    void onRenameError(vtr::delegate::Error&& e, vtr::util::Context&& c) override { error(e, c); }
    void onRemoveError(vtr::delegate::Error&& e, vtr::util::Context&& c) override { error(e, c); }
    void onUploadError(vtr::delegate::TransferError&& e, vtr::util::Context&& c) override {
        transferError(e, c);
    }
    void onDownloadError(vtr::delegate::TransferError&& e, vtr::util::Context&& c) override {
        transferError(e, c);
    }
    void onDownloadBinaryError(vtr::delegate::TransferError&& e, vtr::util::Context&& c) override {
        transferError(e, c);
    }
    void onChunkSent(vtr::Object&&, unsigned long done, unsigned long total) override {
        progress(done, total);
    }
    void onChunkReceived(vtr::Object&&, unsigned long done, unsigned long total) override {
        progress(done, total);
    }

    // True when `count` final reports have come before the timeout.
    bool waitFor(std::size_t count = 1) {
        // The predicate is checked before sleeping, so reports that came before the call count
        // too. `count` is the total since construction, not the number of new ones: after one
        // finished operation, wait for the second with waitFor(2).
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, kGenerousTimeout, [&] { return lines_.size() >= count; });
    }

    std::vector<std::string> lines() const { return locked(lines_); }
    // Does not go through locked(), since back() on an empty vector is undefined; the check and
    // the read share one lock.
    std::string last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.empty() ? std::string("<none>") : lines_.back();
    }
    std::size_t count() const { return lines().size(); }
    vtr::util::Context context() const { return locked(context_); }
    // The rendered sentence of the last error's Context, read when the test asks.
    std::string report() const { return context().report(); }
    // Holds its default value until an upload or download fails; other errors leave it unchanged.
    vtr::delegate::TransferError transfer() const { return locked(transfer_); }
    vtr::Container lastContainer() const { return locked(container_); }
    vtr::Object lastObject() const { return locked(object_); }
    std::string path() const { return locked(path_); }
    std::vector<vtr::Stream> streams() const { return locked(streams_); }
    Progress progressReports() const { return locked(progress_); }
    // Moves the buffer out, so a second call returns null until another kept download arrives.
    std::unique_ptr<char[]> takeBuffer() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(buffer_);
    }
    // The byte count the last memory download reported.
    std::size_t bufferSize() const { return locked(bufferSize_); }
    // The threads of every report, progress included, in order.
    std::vector<std::thread::id> threads() const { return locked(threads_); }

private:
    // The copy is made while the lock is held; a returned reference would let the caller read the
    // field with no lock. Must not be called with mutex_ held.
    template <typename T>
    T locked(const T& field) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return field;
    }

    void container(vtr::Container&& c) {
        // The name is read before the move below gives the handle away. An empty handle is
        // recorded as success(<empty>) instead of being asked for its name.
        const std::string name = c ? c.name() : std::string("<empty>");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            container_ = std::move(c);
        }
        final("success(" + name + ")");
    }
    void object(vtr::Object&& o) {
        const std::string name = o ? o.name() : std::string("<empty>");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            object_ = std::move(o);
        }
        final("success(" + name + ")");
    }
    // The Context is non-const because it is moved into context_, while the Error is just read for
    // the line. Storing the context ahead of the line lets a test woken by that line read it at
    // once.
    void error(const vtr::delegate::Error& e, vtr::util::Context& c) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            context_ = std::move(c);
        }
        final("error(" + std::to_string(e.errorCode) + ",\"" + e.reason + "\",\"" + e.message +
              "\")");
    }
    // Keeps the whole TransferError for transfer(), then records the same error(...) line as other
    // failures; that line alone would carry no more than code, reason and message.
    void transferError(const vtr::delegate::TransferError& e, vtr::util::Context& c) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            transfer_ = e;
        }
        error(e, c);
    }
    // No line and no notify, so chunk reports do not count towards waitFor(). After three chunks
    // and one success, threads() has four entries and lines() has one.
    void progress(std::uint64_t done, std::uint64_t total) {
        std::lock_guard<std::mutex> lock(mutex_);
        progress_.emplace_back(done, total);
        threads_.push_back(std::this_thread::get_id());
    }
    void final(std::string line) {
        InsideReport::run([&] {
            // The line and the thread id go in under one lock, and the notify happens inside it,
            // so a woken test cannot get past the wait before notify_all() has returned.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::move(line));
            threads_.push_back(std::this_thread::get_id());
            arrived_.notify_all();
        });
    }

    const bool keepBuffer_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    vtr::util::Context context_;
    vtr::delegate::TransferError transfer_;
    // Built with the DefaultCtor tag so that lastContainer() and lastObject() have something to
    // copy before the first report.
    vtr::Container container_{vtr::DefaultCtor{}};
    vtr::Object object_{vtr::DefaultCtor{}};
    std::string path_;
    std::vector<vtr::Stream> streams_;
    Progress progress_;
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferSize_ = 0;
    std::vector<std::thread::id> threads_;
};
