/*
 * Looks for a decimal number with the top bit of a 64-bit integer set, first in a request's
 * address and then in its body. A hit goes to the process-wide alarm, and the 400 fault is
 * returned only if that alarm returns. Numbers are compared as strings of digits, so a run of any
 * length is handled without overflow.
 */
#include "TemporaryIdCheck.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

namespace vt::testing {
namespace {

// 2^63 and 2^64 - 1: the unsigned spellings of the marked range.
const std::string kLowestMarked = "9223372036854775808";
const std::string kHighestMarked = "18446744073709551615";

// Whether a run of digits (no sign, no leading zeros trimmed) lies in [low, high].
bool inRange(const std::string& digits, const std::string& low, const std::string& high) {
    std::size_t first = digits.find_first_not_of('0');
    const std::string trimmed = first == std::string::npos ? std::string("0") : digits.substr(first);
    const auto notBelow = [](const std::string& a, const std::string& b) {
        // Once leading zeros are gone the longer number is the larger, and equal lengths compare
        // digit by digit. Plain text order would put "10" below "9".
        return a.size() != b.size() ? a.size() > b.size() : a >= b;
    };
    return notBelow(trimmed, low) && notBelow(high, trimmed);
}

void defaultAlarm(const std::string& what) {
    std::cerr << "\nLOCAL SERVICE: a temporary id reached the service: " << what << std::endl;
    std::abort();
}

std::mutex& alarmMutex() {
    static std::mutex mutex;
    return mutex;
}

TemporaryIdCheck::Alarm& currentAlarm() {
    // Empty until setAlarm stores one; refusal then falls back to defaultAlarm.
    static TemporaryIdCheck::Alarm alarm;
    return alarm;
}

}  // namespace

std::optional<std::string> TemporaryIdCheck::findIn(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        const std::string digits = text.substr(start, i - start);
        const bool negative = start > 0 && text[start - 1] == '-';
        // A signed spelling of a marked id lies in [-2^63, -1]; long negative numbers only,
        // so that a small "-1" in a body does not count.
        if (negative && digits.size() >= 18 && inRange(digits, "1", kLowestMarked)) {
            return "-" + digits;
        }
        // A run above 2^64 - 1, such as 18446744073709551616, is no 64-bit id and is passed over;
        // the scan goes on behind it.
        if (!negative && inRange(digits, kLowestMarked, kHighestMarked)) {
            return digits;
        }
    }
    return std::nullopt;
}

std::optional<Reply> TemporaryIdCheck::refusal(const RecordedRequest& request) const {
    std::optional<std::string> found = findIn(request.uri);
    if (!found) {
        found = findIn(request.body);
    }
    if (!found) {
        return std::nullopt;
    }
    // The alarm is copied under the lock and called after it is released, so an alarm that calls
    // setAlarm itself does not deadlock.
    Alarm alarm;
    {
        std::lock_guard<std::mutex> lock(alarmMutex());
        alarm = currentAlarm();
    }
    const std::string what = request.method + " " + request.uri + " names " + *found;
    if (alarm) {
        alarm(what);
    } else {
        defaultAlarm(what);
    }
    return Reply{400, soapFault(400, "Client", "Temporary id", "The request names " + *found +
                                                                   ", an id the service never gave")};
}

TemporaryIdCheck::Alarm TemporaryIdCheck::setAlarm(Alarm alarm) {
    std::lock_guard<std::mutex> lock(alarmMutex());
    return std::exchange(currentAlarm(), std::move(alarm));
}

}  // namespace vt::testing
