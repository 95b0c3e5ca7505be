/*
 * Turns pushed events into text lines that a test can wait for and read back. Document and folder
 * events are formatted by document() and folder(), the exit event is a fixed line, and all of them
 * end in record(), which appends to the shared list under the mutex and wakes waiters. Reporting
 * threads write while the test thread reads through calls() and waitForCalls().
 */
#include "support/RecordingRemoteEvents.h"

#include <utility>

std::vector<std::string> RecordingRemoteEvents::calls() const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    return calls_;
}

bool RecordingRemoteEvents::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(callsMutex_);
    // The predicate also covers calls recorded before the wait began, so a count already reached,
    // or 0, returns true at once.
    return recorded_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void RecordingRemoteEvents::setDuringCall(std::function<void(const std::string&)> action) {
    std::lock_guard<std::mutex> lock(callsMutex_);
    duringCall_ = std::move(action);
}

void RecordingRemoteEvents::record(const std::string& line) {
    std::function<void(const std::string&)> action;
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        calls_.push_back(line);
        // Copied under the lock, so a concurrent setDuringCall cannot replace the function while
        // it runs.
        action = duringCall_;
        recorded_.notify_all();
    }
    // Runs with the mutex released, so the action may use calls() or setDuringCall() without
    // deadlock. A waiter can wake before the action has finished.
    if (action) action(line);
}

void RecordingRemoteEvents::document(const char* name, const NIMB::Document& document) {
    record(std::string(name) + "(" + std::to_string(document.id) + "," + std::to_string(document.folderId) +
           "," + std::to_string(document.ownerId) + ")");
}

void RecordingRemoteEvents::folder(const char* name, const NIMB::Folder& folder) {
    record(std::string(name) + "(" + std::to_string(folder.id) + "," + std::to_string(folder.parentId) +
           "," + std::to_string(folder.ownerId) + ")");
}

void RecordingRemoteEvents::onRemoteDocumentAdded(NIMB::Document d) { document("DocumentAdded", d); }
void RecordingRemoteEvents::onRemoteDocumentMoved(NIMB::Document d) { document("DocumentMoved", d); }
void RecordingRemoteEvents::onRemoteDocumentRemoved(NIMB::Document d) { document("DocumentRemoved", d); }
void RecordingRemoteEvents::onRemoteDocumentRenamed(NIMB::Document d) { document("DocumentRenamed", d); }
void RecordingRemoteEvents::onRemoteDocumentMetaDataUpdate(NIMB::Document d) {
    document("DocumentMetaDataUpdate", d);
}
void RecordingRemoteEvents::onRemoteFolderAdded(NIMB::Folder f) { folder("FolderAdded", f); }
void RecordingRemoteEvents::onRemoteFolderRemoved(NIMB::Folder f) { folder("FolderRemoved", f); }
void RecordingRemoteEvents::onRemoteFolderRenamed(NIMB::Folder f) { folder("FolderRenamed", f); }
void RecordingRemoteEvents::onRemoteFolderMoveRemove(NIMB::Folder f) { folder("FolderMoveRemove", f); }
void RecordingRemoteEvents::onRemoteFolderMoveAdd(NIMB::Folder f) { folder("FolderMoveAdd", f); }
void RecordingRemoteEvents::onRemoteEventManagerExit() { record("EventManagerExit()"); }
