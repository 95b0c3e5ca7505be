/*
 * Turns each item callback into one Call and appends it to a list that a test reads back. A
 * callback gets a Call from named(), fills in the arguments it carries, and passes it to record(),
 * which takes the lock just for the append. calls() copies the list under the same lock, and
 * only() works on such a copy. Strings, lists and filters received by value are moved into the
 * Call, while documents received by reference are copied.
 */
#include "support/RecordingItemEvents.h"

#include <utility>

#include <gtest/gtest.h>

namespace {

// `state` defaults to 0 for callbacks that have none, so in the record a missing state looks the
// same as a reported 0.
RecordingItemEvents::Call named(const char* name, std::uint64_t requestId,
                                std::uint32_t state = 0) {
    RecordingItemEvents::Call call;
    call.name = name;
    call.requestId = requestId;
    call.state = state;
    return call;
}

// Takes the three numbers in the order the callbacks receive them. All are 64-bit, so the compiler
// does not notice a swap: setPage(call, 120, 50, 25) means total 120, start index 50, 25 per page.
void setPage(RecordingItemEvents::Call& call, std::uint64_t total, std::uint64_t startIndex,
             std::uint64_t itemsPerPage) {
    call.total = total;
    call.startIndex = startIndex;
    call.itemsPerPage = itemsPerPage;
}

}  // namespace

std::vector<RecordingItemEvents::Call> RecordingItemEvents::calls() const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    return calls_;
}

RecordingItemEvents::Call RecordingItemEvents::only() const {
    // One snapshot serves the count, the names and the result, so a callback that arrives
    // meanwhile cannot make them disagree.
    const std::vector<Call> recorded = calls();
    // Zero calls end up here as well as two or more. Each name brings its own leading space:
    // onFolderAdded then onFolderMoved gives "got 2: onFolderAdded onFolderMoved", and no calls
    // give "got 0:".
    if (recorded.size() != 1) {
        std::string names;
        for (const Call& call : recorded) {
            names += " " + call.name;
        }
        // ADD_FAILURE marks the test failed but lets it run on, so a value must still be returned;
        // FAIL() would not compile in a function that returns one.
        ADD_FAILURE() << "expected exactly one report, got " << recorded.size() << ":" << names;
        return Call();
    }
    return recorded.front();
}

// Concurrent callbacks are listed in the order in which they get this lock. `call` is already
// complete here, so a reader does not see a half-filled entry.
void RecordingItemEvents::record(Call call) {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.push_back(std::move(call));
}

void RecordingItemEvents::onDocumentAdded(std::uint64_t requestId, std::uint32_t state,
                                          NIMB::Document& document) {
    Call call = named("onDocumentAdded", requestId, state);
    // `document` is a reference to the caller's object, so it is copied and not moved from.
    call.documents.push_back(document);
    record(std::move(call));
}

// Records the same fields as onDocumentAdded; the name tells the two apart.
void RecordingItemEvents::onMetadataAdded(std::uint64_t requestId, std::uint32_t state,
                                          NIMB::Document& document) {
    Call call = named("onMetadataAdded", requestId, state);
    call.documents.push_back(document);
    record(std::move(call));
}

void RecordingItemEvents::onDocumentMoved(std::uint64_t requestId) {
    record(named("onDocumentMoved", requestId));
}

void RecordingItemEvents::onDocumentCopied(std::uint64_t requestId) {
    record(named("onDocumentCopied", requestId));
}

void RecordingItemEvents::onDocumentRemoved(std::uint64_t requestId, std::uint32_t state) {
    record(named("onDocumentRemoved", requestId, state));
}

void RecordingItemEvents::onDocumentRenamed(std::uint64_t requestId, std::uint32_t state) {
    record(named("onDocumentRenamed", requestId, state));
}

void RecordingItemEvents::onDocumentsLoaded(std::uint64_t requestId,
                                            std::vector<NIMB::Document> documents,
                                            std::uint64_t total, std::uint64_t startIndex,
                                            std::uint64_t itemsPerPage) {
    Call call = named("onDocumentsLoaded", requestId);
    call.documents = std::move(documents);
    setPage(call, total, startIndex, itemsPerPage);
    record(std::move(call));
}

void RecordingItemEvents::onStreamsLoaded(std::uint64_t requestId,
                                          std::vector<NIMB::DocumentStream> streams) {
    // The paging fields stay 0 here; the number of streams is streams.size().
    Call call = named("onStreamsLoaded", requestId);
    call.streams = std::move(streams);
    record(std::move(call));
}

void RecordingItemEvents::onDocumentSessionLoaded(std::uint64_t requestId, std::uint64_t folderId,
                                                  std::uint64_t documentId, std::string sessionId) {
    Call call = named("onDocumentSessionLoaded", requestId);
    call.folderId = folderId;
    call.documentId = documentId;
    // Call has no field for a session id, so it goes into `message`, which the error callbacks use
    // for their text.
    call.message = std::move(sessionId);
    record(std::move(call));
}

void RecordingItemEvents::onFolderAdded(std::uint64_t requestId, std::uint32_t state,
                                        std::uint64_t folderId) {
    Call call = named("onFolderAdded", requestId, state);
    call.folderId = folderId;
    record(std::move(call));
}

// This and the next three callbacks differ in nothing but the recorded name.
void RecordingItemEvents::onFolderMoved(std::uint64_t requestId, std::uint32_t state) {
    record(named("onFolderMoved", requestId, state));
}

void RecordingItemEvents::onFolderRemoved(std::uint64_t requestId, std::uint32_t state) {
    record(named("onFolderRemoved", requestId, state));
}

void RecordingItemEvents::onFolderRenamed(std::uint64_t requestId, std::uint32_t state) {
    record(named("onFolderRenamed", requestId, state));
}

void RecordingItemEvents::onFolderRestored(std::uint64_t requestId, std::uint32_t state) {
    record(named("onFolderRestored", requestId, state));
}

void RecordingItemEvents::onFoldersLoaded(std::uint64_t requestId,
                                          std::vector<NIMB::Folder> folders) {
    Call call = named("onFoldersLoaded", requestId);
    call.folders = std::move(folders);
    record(std::move(call));
}

void RecordingItemEvents::onFolderDocumentsLoaded(std::uint64_t requestId,
                                                  std::vector<NIMB::Folder> folders,
                                                  std::vector<NIMB::Document> documents,
                                                  std::uint64_t total, std::uint64_t startIndex,
                                                  std::uint64_t itemsPerPage) {
    // One set of paging numbers is kept for the call as a whole, beside both lists.
    Call call = named("onFolderDocumentsLoaded", requestId);
    call.folders = std::move(folders);
    call.documents = std::move(documents);
    setPage(call, total, startIndex, itemsPerPage);
    record(std::move(call));
}

void RecordingItemEvents::onFolderWithPathLoaded(std::uint64_t requestId,
                                                 std::vector<NIMB::Folder> folders) {
    Call call = named("onFolderWithPathLoaded", requestId);
    call.folders = std::move(folders);
    record(std::move(call));
}

void RecordingItemEvents::onKeyValuesLoaded(std::uint64_t requestId, std::vector<NIMB::Tag> tags,
                                            std::uint64_t total, std::uint64_t startIndex,
                                            std::uint64_t itemsPerPage) {
    Call call = named("onKeyValuesLoaded", requestId);
    call.tags = std::move(tags);
    setPage(call, total, startIndex, itemsPerPage);
    record(std::move(call));
}

void RecordingItemEvents::onItemError(std::uint64_t requestId, std::int32_t itemType,
                                      std::uint32_t persistenceOperation, std::uint32_t state,
                                      std::uint32_t code, std::string reason,
                                      std::string message) {
    // named() leaves state at 0, so it is set by hand below. Operation, state and code are all
    // 32-bit unsigned values, and a swap among them would compile.
    Call call = named("onItemError", requestId);
    call.itemType = itemType;
    call.operation = persistenceOperation;
    call.state = state;
    call.code = code;
    call.reason = std::move(reason);
    call.message = std::move(message);
    record(std::move(call));
}

void RecordingItemEvents::onLoadError(std::uint64_t requestId, NIMB::ItemFilter filter,
                                      std::uint32_t persistenceOperation, std::uint32_t code,
                                      std::string reason, std::string message) {
    // A load error comes with no item type or state, so those stay 0; it brings a filter instead,
    // which is kept whole.
    Call call = named("onLoadError", requestId);
    call.filter = std::move(filter);
    call.operation = persistenceOperation;
    call.code = code;
    call.reason = std::move(reason);
    call.message = std::move(message);
    record(std::move(call));
}
