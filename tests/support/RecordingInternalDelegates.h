#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/Item.h"
#include "internal/model/ItemEventProtocol.h"
#include "internal/model/TransferDownloadEventProtocol.h"
#include "internal/model/TransferUploadEventProtocol.h"
#include "support/CallLog.h"

// Internal delegates that write every report they receive to `log`; an item travels as
// "id/parentId/name" (a bare item as "0/0/"). The item recorder also keeps the last item it
// was handed, for tests that check which object was reported.
//
// Thread safety: the log is safe for concurrent use; `lastItem` is for tests whose reports
// arrive on one thread.

class RecordingInternalItemEvents : public VTN::ItemEventProtocol {
public:
    CallLog log;
    std::shared_ptr<VTN::Item> lastItem;

    static std::string describe(const std::shared_ptr<VTN::Item>& item) {
        return item == nullptr ? "empty"
                               : std::to_string(item->id()) + "/" +
                                     std::to_string(item->parentId()) + "/" + item->name();
    }

    void onItemError(std::shared_ptr<VTN::Item> item, std::int32_t itemType, std::uint32_t code,
                     std::string reason, std::string message) override {
        log.add("onItemError", describe(item), itemType, code, reason, message);
        lastItem = std::move(item);
    }
};

class RecordingDownloadEvents : public VTN::TransferDownloadEventProtocol {
public:
    CallLog log;

    void onChunkReceived(std::shared_ptr<VTN::Object>, std::uint64_t received,
                         std::uint64_t total) override {
        log.add("onChunkReceived", received, total);
    }
    void onObjectDownloadFailed(std::string name, std::uint64_t objectId, std::uint64_t parentId,
                                std::uint32_t code, std::string reason,
                                std::string message) override {
        log.add("onObjectDownloadFailed", name, objectId, parentId, code, reason, message);
    }
};

class RecordingUploadEvents : public VTN::TransferUploadEventProtocol {
public:
    CallLog log;

    void onObjectUploaded(std::shared_ptr<VTN::Object>) override { log.add("onObjectUploaded"); }
    void onObjectUploadFailed(std::string name, std::uint64_t objectId, std::uint64_t parentId,
                              std::uint32_t code, std::string reason,
                              std::string message) override {
        log.add("onObjectUploadFailed", name, objectId, parentId, code, reason, message);
    }
    void onChunkSent(std::shared_ptr<VTN::Object>, std::uint64_t sent,
                     std::uint64_t total) override {
        log.add("onChunkSent", sent, total);
    }
};
