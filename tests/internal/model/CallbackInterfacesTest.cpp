#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/model/AccountEventProtocol.h"
#include "internal/model/ItemEventProtocol.h"
#include "support/RecordingInternalDelegates.h"

namespace {

class ErrorOnlyAccountEvents : public VTN::AccountEventProtocol {
public:
    std::string errors;
    void onError(std::uint32_t code, std::string reason, std::string message) override {
        errors += std::to_string(code) + " " + reason + " " + message;
    }
};

// An item delegate that overrides nothing, and an account delegate that handles only errors,
// hear nothing from the other operations.
TEST(CallbackInterfaces, DelegatesOverrideOnlyWhatTheyWant) {
    VTN::ItemEventProtocol silent;
    silent.onObjectAdded(nullptr);
    silent.onObjectRemoved(1, "a");
    silent.onContainerRenamed(nullptr);
    silent.onLoadError(VTN::Filter(), 500, "r", "m");
    silent.onItemError(nullptr, 4, 69, "r", "m");

    ErrorOnlyAccountEvents account;
    account.onLogin(nullptr);
    account.onLogout();
    account.onCreated();
    EXPECT_EQ(account.errors, "");
    account.onError(401, "Unauthorized", "bad password");
    EXPECT_EQ(account.errors, "401 Unauthorized bad password");
}

// A download delegate that only expects files still owns a buffer handed to it; the default
// releases it (the sanitizer build reports a leak otherwise).
TEST(CallbackInterfaces, AnUnexpectedDownloadBufferIsReleased) {
    RecordingDownloadEvents download;
    download.onObjectDownloaded(nullptr, new unsigned char[16], 16);
    download.onObjectDownloaded(nullptr, std::string("/tmp/file"));
    EXPECT_EQ(download.log.size(), 0u);
}

}  // namespace
