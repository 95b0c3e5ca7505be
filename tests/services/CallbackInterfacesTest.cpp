#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/APIEventProtocol.h"
#include "services/AccountEventProtocol.h"
#include "services/ItemEventProtocol.h"
#include "services/TransferEventProtocol.h"

namespace {

// Implements only what the item interface leaves pure and counts every call.
class CountingItemEvents : public NIMB::ItemEventProtocol {
public:
    int calls = 0;
    void onDocumentAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override { ++calls; }
    void onMetadataAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override { ++calls; }
    void onDocumentMoved(std::uint64_t) override { ++calls; }
    void onDocumentRemoved(std::uint64_t, std::uint32_t) override { ++calls; }
    void onDocumentRenamed(std::uint64_t, std::uint32_t) override { ++calls; }
    void onDocumentsLoaded(std::uint64_t, std::vector<NIMB::Document>, std::uint64_t,
                           std::uint64_t, std::uint64_t) override { ++calls; }
    void onStreamsLoaded(std::uint64_t, std::vector<NIMB::DocumentStream>) override { ++calls; }
    void onDocumentSessionLoaded(std::uint64_t, std::uint64_t, std::uint64_t,
                                 std::string) override { ++calls; }
    void onFolderAdded(std::uint64_t, std::uint32_t, std::uint64_t) override { ++calls; }
    void onFolderMoved(std::uint64_t, std::uint32_t) override { ++calls; }
    void onFolderRemoved(std::uint64_t, std::uint32_t) override { ++calls; }
    void onFolderRenamed(std::uint64_t, std::uint32_t) override { ++calls; }
    void onFolderRestored(std::uint64_t, std::uint32_t) override { ++calls; }
    void onFoldersLoaded(std::uint64_t, std::vector<NIMB::Folder>) override { ++calls; }
    void onFolderDocumentsLoaded(std::uint64_t, std::vector<NIMB::Folder>,
                                 std::vector<NIMB::Document>, std::uint64_t, std::uint64_t,
                                 std::uint64_t) override { ++calls; }
    void onFolderWithPathLoaded(std::uint64_t, std::vector<NIMB::Folder>) override { ++calls; }
    void onKeyValuesLoaded(std::uint64_t, std::vector<NIMB::Tag>, std::uint64_t, std::uint64_t,
                           std::uint64_t) override { ++calls; }
    void onItemError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::string, std::string) override { ++calls; }
    void onLoadError(std::uint64_t, NIMB::ItemFilter, std::uint32_t, std::uint32_t, std::string,
                     std::string) override { ++calls; }
};

TEST(ItemEventProtocol, DocumentCopiedDefaultsToNothing) {
    CountingItemEvents events;
    NIMB::ItemEventProtocol& protocol = events;
    protocol.onDocumentCopied(1);
    EXPECT_EQ(events.calls, 0);
    EXPECT_EQ(protocol.getXClientId(), "");
}

// A transfer owner that implements only the two completions of each direction.
class CompletionsOnly : public NIMB::TransferEventProtocol {
public:
    int completions = 0;
    void onUploadCompleted(NIMB::Document&, std::uint64_t, std::uint64_t) override {
        ++completions;
    }
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, std::string,
                             std::uint64_t) override {
        ++completions;
    }
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, unsigned char* data,
                             std::uint64_t) override {
        delete[] data;
        ++completions;
    }
};

TEST(TransferEventProtocol, ReceiverWithOnlyCompletionsIgnoresProgressAndFailures) {
    CompletionsOnly receiver;
    NIMB::TransferUploadEventProtocol& upload = receiver;
    NIMB::TransferDownloadEventProtocol& download = receiver;
    NIMB::Document document;
    upload.onChunkSent(document, 1, 2, 3);
    upload.onUploadFailed(document, 3, 430, "Unknown Error", "failed");
    download.onChunkReceived(document, 1, 2, 3);
    download.onDownloadFailed(document, 3, 430, "Unknown Error", "failed");
    EXPECT_EQ(receiver.completions, 0);
    EXPECT_EQ(upload.getXClientId(), "");

    download.onDownloadCompleted(document, 7, new unsigned char[4], 3);
    upload.onUploadCompleted(document, 7, 3);
    EXPECT_EQ(receiver.completions, 2);
}

class MinimalAccountEvents : public NIMB::AccountEventProtocol {
public:
    void onAccountStatusChanged(std::uint32_t) override {}
    void onAccountLogin(std::uint32_t, NIMB::Account&) override {}
    void onAccountLogout(std::uint32_t) override {}
    void onAccountCreated(std::uint32_t, NIMB::Account&) override {}
    void onError(std::uint32_t, std::uint32_t, std::string, std::string) override {}
    void onSyncStatusChanged(std::uint32_t, float) override {}
};

class MinimalApiEvents : public NIMB::APIEventProtocol {
public:
    void onAPIRequest(std::uint64_t, std::string) override {}
    void onAPIError(std::uint64_t, std::uint32_t, std::uint32_t, std::string,
                    std::string) override {}
};

TEST(AccountAndApiEventProtocol, CarryTheRootsClientIdAndCredentials) {
    MinimalAccountEvents account;
    MinimalApiEvents api;
    EXPECT_EQ(account.getVirtTest(), "test in AccountEventProtocol");
    NIMB::EventProtocol& root = account;
    root.userName = "alice";
    EXPECT_EQ(account.userName, "alice");
    EXPECT_EQ(static_cast<NIMB::EventProtocol&>(api).getXClientId(), "");
}

}  // namespace
