#pragma once

#include <cstdint>
#include <string>

#include "internal/model/APIEventProtocol.h"
#include "support/CallLog.h"
#include "support/Latch.h"

// A raw request's delegate: every answer in the log, the first one counts the latch down.
class AwaitedAPIEvents : public VTN::APIEventProtocol {
public:
    CallLog log;
    Latch answered;

    void onAPIRequest(std::string reply) override {
        log.add("onAPIRequest", reply);
        answered.countDown();
    }
    void onAPIError(std::uint32_t code, std::string reason, std::string message) override {
        log.add("onAPIError", code, reason, message);
        answered.countDown();
    }
};
