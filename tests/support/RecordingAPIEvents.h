#pragma once

#include <cstdint>
#include <string>

#include "services/APIEventProtocol.h"
#include "support/CallLog.h"

// The raw-request callback, writing every report to `log`, e.g.
// `onAPIError(7,3,404,"Gone","no such thing")`.
//
// Thread safety: safe for concurrent use (the log is).
class RecordingAPIEvents : public NIMB::APIEventProtocol {
public:
    CallLog log;

    void onAPIRequest(std::uint64_t requestId, std::string body) override {
        log.add("onAPIRequest", requestId, body);
    }
    void onAPIError(std::uint64_t requestId, std::uint32_t state, std::uint32_t code,
                    std::string reason, std::string message) override {
        log.add("onAPIError", requestId, state, code, reason, message);
    }
};
