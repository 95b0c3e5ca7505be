/*
 * Checks that a forwarder hands answers to its target while their shared link is connected, and
 * that after the link is cut a late answer neither reaches the target nor leaks the buffer it
 * carries.
 */
#include "internal/session/ItemCallbackForwarder.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/RecordingItemEvents.h"

namespace {

// A target that records what reaches it; memory downloads hand over their buffer.
class ForwardTarget : public RecordingItemEvents {
public:
    int downloads = 0;
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, unsigned char* data,
                             std::uint64_t) {
        // Counted here instead of being added to the record, so the test can still expect the
        // folder call to stand there alone.
        ++downloads;
        // The test allocates with new[], so this must be the array form; without it the delivered
        // buffer would leak.
        delete[] data;
    }
    void onUploadCompleted(NIMB::Document&, std::uint64_t, std::uint64_t) {}
    void onDownloadCompleted(NIMB::Document&, std::uint64_t, std::string, std::uint64_t) {}
    void onChunkSent(NIMB::Document&, std::uint64_t, std::uint64_t, std::uint64_t) {}
    void onUploadFailed(NIMB::Document&, std::uint64_t, std::uint32_t, std::string, std::string) {}
    void onChunkReceived(NIMB::Document&, std::uint64_t, std::uint64_t, std::uint64_t) {}
    void onDownloadFailed(NIMB::Document&, std::uint64_t, std::uint32_t, std::string,
                          std::string) {}
    void onAPIRequest(std::uint64_t, std::string) {}
    void onAPIError(std::uint64_t, std::uint32_t, std::uint32_t, std::string, std::string) {}
};

TEST(ItemCallbackForwarderTest, AnswersReachTheTargetUntilItsLinkIsCutThenAreDropped) {
    ForwardTarget target;
    // The test keeps its own reference to the link, so it can cut off the target without going
    // through the forwarder.
    auto link = std::make_shared<VTN::CallbackLink<ForwardTarget>>(&target);
    VTN::ItemCallbackForwarder<ForwardTarget> forwarder(link, "device");
    EXPECT_EQ(forwarder.getXClientId(), "device");
    forwarder.onFolderAdded(5, 3, 42);
    NIMB::Document document;
    forwarder.onDownloadCompleted(document, 1, new unsigned char[4], 6);
    link->disconnect();
    forwarder.onFolderAdded(7, 3, 43);
    // Nobody takes this buffer any more; the forwarder frees it (the leak check sees it).
    forwarder.onDownloadCompleted(document, 1, new unsigned char[4], 8);
    // Two folder calls were made, one on each side of the cut; a second record would mean the
    // later one got through.
    EXPECT_EQ(target.only().name, "onFolderAdded");
    EXPECT_EQ(target.downloads, 1);
}

}  // namespace
