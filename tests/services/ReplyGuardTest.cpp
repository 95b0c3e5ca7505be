#include <string>

#include <gtest/gtest.h>

#include "services/ReplyGuard.h"

namespace {

using NIMB::FailureWording;
using NIMB::ServiceReply;

TEST(FailureWording, TransportFieldsAreTheExceptionsNameAndMessage) {
    const struct {
        const char* text;
        const char* reason;
        const char* message;
    } cases[] = {
        {"name:Timeout;message:Timeout after 20 s;retries:10", "Timeout", "Timeout after 20 s"},
        // The markers may recur inside the message: the name ends at the first, the message
        // at the last.
        {"name:I/O error;message:a;retries:b;message:c;retries:2", "I/O error",
         "a;retries:b;message:c"},
        {"name:No message received;message:;retries:1", "No message received",
         "No message received"},
        {"connection refused", "connection refused", "connection refused"},
        {"name:x;retries:1", "name:x;retries:1", "name:x;retries:1"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const NIMB::ServiceError error =
            FailureWording::transportFields(ServiceReply{false, c.text, 9013});
        EXPECT_EQ(error.code, 9013u) << c.text;
        EXPECT_EQ(error.reason, c.reason) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
}

}  // namespace
