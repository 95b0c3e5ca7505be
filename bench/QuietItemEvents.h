/*
 * Gives each callback it overrides from NIMB::ItemEventProtocol an empty body, apart from the
 * client id, so that a bench derives from it and writes only the answers it needs. Whatever a
 * bench leaves alone is dropped without a trace.
 */
#pragma once

// A receiver of the web-service layer's item answers that ignores them all: the benches
// override the few they wait for.

#include <cstdint>
#include <string>
#include <vector>

#include "services/ItemEventProtocol.h"

namespace vt::bench {

// Holds no state of its own. The `override` on each method makes a changed signature in the
// protocol a compile error here, rather than a callback that silently no longer matches.
class QuietItemEvents : public NIMB::ItemEventProtocol {
public:
    // The one method with a result; every receiver gives the same id unless a bench overrides it.
    std::string getXClientId() override { return "bench"; }
    void onDocumentAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override {}
    void onMetadataAdded(std::uint64_t, std::uint32_t, NIMB::Document&) override {}
    void onDocumentMoved(std::uint64_t) override {}
    void onDocumentRemoved(std::uint64_t, std::uint32_t) override {}
    void onDocumentRenamed(std::uint64_t, std::uint32_t) override {}
    void onDocumentsLoaded(std::uint64_t, std::vector<NIMB::Document>, std::uint64_t,
                           std::uint64_t, std::uint64_t) override {}
    void onStreamsLoaded(std::uint64_t, std::vector<NIMB::DocumentStream>) override {}
    void onDocumentSessionLoaded(std::uint64_t, std::uint64_t, std::uint64_t,
                                 std::string) override {}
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
    // Failures are swallowed here and in onLoadError too. A bench that waits for a success alone
    // is not told when its request fails, so it needs these overrides as well to end its wait.
    void onItemError(std::uint64_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::string, std::string) override {}
    void onLoadError(std::uint64_t, NIMB::ItemFilter, std::uint32_t, std::uint32_t, std::string,
                     std::string) override {}
};

}  // namespace vt::bench
