#pragma once

#include <cstdint>
#include <string>

#include "services/DocumentService.h"

namespace NIMB {

// The document requests over the network.
//
// Thread safety: stateless; safe for concurrent use.
class DocumentServiceNetwork : public DocumentService {
public:
    ~DocumentServiceNetwork() override = default;

    // --- transfers (DocumentServiceNetworkTransfers.cpp) ------------------------------------
    // Each fills a job and runs it through the transfer engine on this thread.
    bool download(std::uint64_t userId, Document document, const std::string& directory,
                  const std::string& name, const std::uint64_t& length,
                  TransferDownloadEventProtocol* receiver, std::uint64_t requestId) override;
    bool downloadByName(std::uint64_t userId, Document document, const std::string& directory,
                        const std::string& name, TransferDownloadEventProtocol* receiver,
                        std::uint64_t requestId) override;
    bool upload(std::uint64_t userId, Document document, const std::string& directory,
                const std::string& name, std::uint64_t length, TransferUploadEventProtocol* receiver,
                std::uint64_t requestId) override;
    bool upload(std::uint64_t userId, unsigned char* buffer, Document document,
                TransferUploadEventProtocol* receiver, std::uint64_t requestId) override;
    bool download(std::uint64_t userId, Document document, unsigned char* buffer,
                  const std::string& name, const std::uint64_t& length,
                  TransferDownloadEventProtocol* receiver, std::uint64_t requestId) override;
    bool download(std::uint64_t userId, Document document, const std::string& name,
                  const std::uint64_t& length, TransferDownloadEventProtocol* receiver,
                  std::uint64_t requestId) override;
    bool upload(std::uint64_t userId, Document document, unsigned char* buffer,
                const std::string& name, const std::uint64_t& length,
                TransferUploadEventProtocol* receiver, std::uint64_t requestId) override;
};

}  // namespace NIMB
