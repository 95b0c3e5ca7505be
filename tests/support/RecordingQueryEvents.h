#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "internal/model/ItemEventProtocol.h"
#include "internal/queries/QueryResult.h"
#include "support/CallLog.h"

// An internal delegate that writes the query reports it receives to `log`: a result as the
// number of its entries, a failure with its status and texts.
//
// Thread safety: safe for concurrent use (the log locks itself).
class RecordingQueryEvents : public VTN::ItemEventProtocol {
public:
    CallLog log;

    void onQueryLoaded(std::shared_ptr<VTN::QueryResult> result) override {
        log.add("onQueryLoaded", result == nullptr ? std::uint64_t{0} : result->itemsLoaded());
    }
    void onLoadError(VTN::Filter, std::uint32_t code, std::string reason,
                     std::string message) override {
        log.add("onLoadError", code, reason, message);
    }
    void onJoinError(std::uint32_t code, std::string reason, std::string message) override {
        log.add("onJoinError", code, reason, message);
    }
};
