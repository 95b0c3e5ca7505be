/*
 * Checks what the callback interfaces do by themselves when a receiver overrides only part of
 * them. Small receivers count calls or have empty bodies, and the tests call them through a
 * reference to an interface or to the shared root, as a service holding only that type would. What
 * an interface does not leave to the receiver must then do nothing or return its default. The
 * receivers also act as a compile-time check: a new pure method in an interface would stop them
 * from being instantiated.
 */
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
    // Raised by each override in this class, so a default that passed its call on to one of them
    // would show up as a count above 0.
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
    // Copying has no override in the receiver, so this runs the interface's own version, which
    // must not report through another callback.
    protocol.onDocumentCopied(1);
    EXPECT_EQ(events.calls, 0);
    EXPECT_EQ(protocol.getXClientId(), "");
}

// A transfer owner that implements only the two completions of each direction.
class CompletionsOnly : public NIMB::TransferEventProtocol {
public:
    // One counter for both directions and both forms of download, so the test can tell how many
    // completions came but not which.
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
        // The receiver of this overload owns the buffer and must release it with delete[]. A
        // receiver that keeps the data has to take over that duty, or the buffer leaks.
        delete[] data;
        ++completions;
    }
};

TEST(TransferEventProtocol, ReceiverWithOnlyCompletionsIgnoresProgressAndFailures) {
    CompletionsOnly receiver;
    // Each direction is called through its own interface, as a sender or a receiver of data would
    // know it.
    NIMB::TransferUploadEventProtocol& upload = receiver;
    NIMB::TransferDownloadEventProtocol& download = receiver;
    NIMB::Document document;
    upload.onChunkSent(document, 1, 2, 3);
    upload.onUploadFailed(document, 3, 430, "Unknown Error", "failed");
    download.onChunkReceived(document, 1, 2, 3);
    download.onDownloadFailed(document, 3, 430, "Unknown Error", "failed");
    // Checked before the completions below; otherwise a progress or failure call that was counted
    // could not be told apart from them.
    EXPECT_EQ(receiver.completions, 0);
    EXPECT_EQ(upload.getXClientId(), "");

    // The pointer type selects the overload for data in memory, not the one that takes a string.
    // The buffer must come from new[] because the receiver deletes it; an array on the stack would
    // be undefined behaviour there.
    download.onDownloadCompleted(document, 7, new unsigned char[4], 3);
    upload.onUploadCompleted(document, 7, 3);
    // One completion from each direction, starting from the 0 checked above.
    EXPECT_EQ(receiver.completions, 2);
}

// The bodies are empty so that whatever the test reads comes from the interface or its root. The
// override keyword turns a changed signature into a compile error, where it would otherwise leave
// an unrelated method behind.
class MinimalAccountEvents : public NIMB::AccountEventProtocol {
public:
    void onAccountStatusChanged(std::uint32_t) override {}
    void onAccountLogin(std::uint32_t, NIMB::Account&) override {}
    void onAccountLogout(std::uint32_t) override {}
    void onAccountCreated(std::uint32_t, NIMB::Account&) override {}
    void onError(std::uint32_t, std::uint32_t, std::string, std::string) override {}
    void onSyncStatusChanged(std::uint32_t, float) override {}
};

// Leaves the client id alone, so it stands for a callback that sends none; the class below adds
// one.
class MinimalApiEvents : public NIMB::APIEventProtocol {
public:
    void onAPIRequest(std::uint64_t, std::string) override {}
    void onAPIError(std::uint64_t, std::uint32_t, std::uint32_t, std::string,
                    std::string) override {}
};

// A callback that names its client, as the transport asks for it: through the root.
class NamedApiEvents : public MinimalApiEvents {
public:
    // Replaces the inherited empty id and nothing else, so a different result in the test can come
    // only from this method.
    std::string getXClientId() override { return "client-7"; }
};

TEST(AccountAndApiEventProtocol, CarryTheRootsClientIdAndCredentials) {
    MinimalAccountEvents account;
    MinimalApiEvents api;
    NamedApiEvents named;
    // The receiver defines no such method, so the text shows that the interface's own version was
    // reached.
    EXPECT_EQ(account.getVirtTest(), "test in AccountEventProtocol");

    // The transport sees only the root: an override must reach it there, and a callback
    // without one sends no client id.
    EXPECT_EQ(static_cast<NIMB::EventProtocol&>(named).getXClientId(), "client-7");
    // The same call on a receiver without an override, which shows that the id above came from the
    // override and not from the root.
    EXPECT_EQ(static_cast<NIMB::EventProtocol&>(api).getXClientId(), "");
    EXPECT_EQ(static_cast<NIMB::EventProtocol&>(account).getXClientId(), "");

    // A reply handler reads the credentials back from the callback: one that was never part
    // of a log-in carries none, so no user is registered from it.
    const NIMB::EventProtocol& root = account;
    // The fields are read through a const reference to the root, so they belong to the object
    // itself and need no call that could fill them in.
    EXPECT_EQ(root.userName, "");
    EXPECT_EQ(root.digestKey, "");
    EXPECT_EQ(root.tenant, "");
    // The owner's id starts at 0, the number that goes with the empty texts above.
    EXPECT_EQ(root.ownerId, 0u);
}

}  // namespace
