#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/ItemEventProtocol.h"

namespace VTN {

// The callback of one document-session request, standing in front of the hub's callback
// forwarder: a session answer goes through as it came; a failure, which the session request
// reports as a load error, goes through as a session without a token, because the caller's
// session delegate has no error operation and is owed one answer all the same (an empty
// address). A session request makes no other report, so the other operations do nothing.
//
// The request keeps it alive, together with what keeps `target` alive. Safe for concurrent
// use: it holds only the target pointer.
class SessionAnswerForwarder : public NIMB::ItemEventProtocol {
public:
    explicit SessionAnswerForwarder(NIMB::ItemEventProtocol* target) : target_(target) {}

    std::string getXClientId() override { return target_->getXClientId(); }
    std::shared_ptr<NIMB::TransferStop> transferStop() override { return target_->transferStop(); }

    void onDocumentSessionLoaded(std::uint64_t id, std::uint64_t folderId,
                                 std::uint64_t documentId, std::string session) override {
        target_->onDocumentSessionLoaded(id, folderId, documentId, std::move(session));
    }
    void onLoadError(std::uint64_t id, NIMB::ItemFilter, std::uint32_t, std::uint32_t,
                     std::string, std::string) override {
        target_->onDocumentSessionLoaded(id, 0, 0, std::string());
    }

    void onDocumentAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override {}
    void onMetadataAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override {}
    void onDocumentMoved(std::uint64_t) override {}
    void onDocumentRemoved(std::uint64_t, std::uint32_t) override {}
    void onDocumentRenamed(std::uint64_t, std::uint32_t) override {}
    void onDocumentsLoaded(std::uint64_t, std::vector<NIMB::Document>, std::uint64_t,
                           std::uint64_t, std::uint64_t) override {}
    void onStreamsLoaded(std::uint64_t, std::vector<NIMB::DocumentStream>) override {}
    void onFolderAdded(std::uint64_t, std::uint32_t, std::uint64_t) override {}
    void onFolderMoved(std::uint64_t, std::uint32_t) override {}
    void onFolderRemoved(std::uint64_t, std::uint32_t) override {}
    void onFolderRenamed(std::uint64_t, std::uint32_t) override {}
    void onFolderRestored(std::uint64_t, std::uint32_t) override {}
    void onFoldersLoaded(std::uint64_t, std::vector<NIMB::Folder>) override {}
    void onFolderDocumentsLoaded(std::uint64_t, std::vector<NIMB::Folder>,
                                 std::vector<NIMB::Document>, std::uint64_t, std::uint64_t,
                                 std::uint64_t) override {}
    void onFolderWithPathLoaded(std::uint64_t, std::vector<NIMB::Folder>) override {}
    void onKeyValuesLoaded(std::uint64_t, std::vector<NIMB::Tag>, std::uint64_t, std::uint64_t,
                           std::uint64_t) override {}
    void onItemError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::string, std::string) override {}

private:
    NIMB::ItemEventProtocol* target_;
};

}  // namespace VTN
