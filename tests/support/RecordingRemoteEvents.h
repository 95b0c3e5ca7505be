#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "events/RemoteEventProtocol.h"
#include "support/Latch.h"

// A delegate of pushed events that records each call as one line: the operation without its
// "onRemote" prefix and the record's ids and owner, e.g. `DocumentAdded(501,12,7)` (document
// id, folder id, owner id) or `FolderRemoved(99,12,7)` (folder id, parent id, owner id), and
// `EventManagerExit()`.
//
// Thread safety: safe for concurrent use; `callsMutex_` guards the record and `duringCall`.
class RecordingRemoteEvents : public NIMB::RemoteEventProtocol {
public:
    explicit RecordingRemoteEvents(std::string clientId = "ours") : clientId_(std::move(clientId)) {}

    std::vector<std::string> calls() const;
    // Waits until at least `count` calls are recorded (false after the timeout).
    bool waitForCalls(std::size_t count,
                      std::chrono::milliseconds timeout = Latch::kGenerousTimeout) const;
    // Runs inside every later call, after it is recorded, on the calling thread.
    void setDuringCall(std::function<void(const std::string& line)> action);

    void onRemoteDocumentAdded(NIMB::Document document) override;
    void onRemoteDocumentMoved(NIMB::Document document) override;
    void onRemoteDocumentRemoved(NIMB::Document document) override;
    void onRemoteDocumentRenamed(NIMB::Document document) override;
    void onRemoteDocumentMetaDataUpdate(NIMB::Document document) override;
    void onRemoteFolderAdded(NIMB::Folder folder) override;
    void onRemoteFolderRemoved(NIMB::Folder folder) override;
    void onRemoteFolderRenamed(NIMB::Folder folder) override;
    void onRemoteFolderMoveRemove(NIMB::Folder folder) override;
    void onRemoteFolderMoveAdd(NIMB::Folder folder) override;
    void onRemoteEventManagerExit() override;
    std::string getXClientId() override { return clientId_; }

private:
    void record(const std::string& line);
    void document(const char* name, const NIMB::Document& document);
    void folder(const char* name, const NIMB::Folder& folder);

    const std::string clientId_;
    mutable std::mutex callsMutex_;
    mutable std::condition_variable recorded_;
    std::vector<std::string> calls_;
    std::function<void(const std::string&)> duringCall_;
};
