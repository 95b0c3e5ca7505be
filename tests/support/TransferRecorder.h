#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "services/TransferEventProtocol.h"
#include "support/CallLog.h"

// A transfer receiver that writes every notice into a CallLog, e.g. `chunkSent(32768,32769,7)`,
// `uploadCompleted(1001,3,7)`, `downloadFailed(7,430,"Unknown Error","…")`, and keeps the last
// completed document and the content of a download into memory. It can be told to throw from
// its progress or completion handlers.
//
// Thread safety: safe for concurrent use.
class TransferRecorder : public NIMB::TransferEventProtocol {
public:
    void onUploadCompleted(NIMB::Document& document, std::uint64_t userId, std::uint64_t requestId) override {
        keep(document);
        log.add("uploadCompleted", document.id, userId, requestId);
        if (throwOnCompletion) throw std::runtime_error("completion handler fails");
    }
    void onChunkSent(NIMB::Document& document, std::uint64_t transferred, std::uint64_t size,
                     std::uint64_t requestId) override {
        (void)document;
        log.add("chunkSent", transferred, size, requestId);
        if (throwOnProgress) throw std::runtime_error("progress handler fails");
    }
    void onUploadFailed(NIMB::Document& document, std::uint64_t requestId, std::uint32_t code, std::string reason,
                        std::string message) override {
        (void)document;
        log.add("uploadFailed", requestId, code, reason, message);
    }
    std::string getXClientId() override { return clientId; }

    void onDownloadCompleted(NIMB::Document& document, std::uint64_t userId, std::string localPath,
                             std::uint64_t requestId) override {
        keep(document);
        log.add("downloadCompleted", userId, localPath, requestId);
        if (throwOnCompletion) throw std::runtime_error("completion handler fails");
    }
    void onDownloadCompleted(NIMB::Document& document, std::uint64_t userId, unsigned char* data,
                             std::uint64_t requestId) override {
        // Ours from here on.
        std::unique_ptr<unsigned char[]> owned(data);
        keep(document);
        {
            std::lock_guard<std::mutex> lock(receivedMutex_);
            received_.assign(reinterpret_cast<const char*>(owned.get()), document.transferredLength);
        }
        log.add("downloadCompletedData", userId, requestId);
        if (throwOnCompletion) throw std::runtime_error("completion handler fails");
    }
    void onChunkReceived(NIMB::Document& document, std::uint64_t transferred, std::uint64_t total,
                         std::uint64_t requestId) override {
        (void)document;
        log.add("chunkReceived", transferred, total, requestId);
        if (throwOnProgress) throw std::runtime_error("progress handler fails");
    }
    void onDownloadFailed(NIMB::Document& document, std::uint64_t requestId, std::uint32_t code, std::string reason,
                          std::string message) override {
        (void)document;
        log.add("downloadFailed", requestId, code, reason, message);
    }

    NIMB::Document document() const {
        std::lock_guard<std::mutex> lock(receivedMutex_);
        return document_;
    }
    // The content of the last download into memory.
    std::string received() const {
        std::lock_guard<std::mutex> lock(receivedMutex_);
        return received_;
    }

    CallLog log;
    // Settings; set them before the transfer starts.
    std::string clientId;
    bool throwOnProgress = false;
    bool throwOnCompletion = false;

private:
    void keep(const NIMB::Document& document) {
        std::lock_guard<std::mutex> lock(receivedMutex_);
        document_ = document;
    }

    mutable std::mutex receivedMutex_;  // guards document_ and received_
    NIMB::Document document_;
    std::string received_;
};
