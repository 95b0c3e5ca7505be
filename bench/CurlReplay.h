#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include <Poco/String.h>

#include "LocalService.h"

// curl as the reference a benchmark row is measured against: it replays what the library sent,
// byte for byte but for what curl must own.

// Writes the options of transfers that send what the library sent: the same method, body and
// headers (Host and Content-Length are curl's own; headers curl would add on
// its own are switched off), each writing its status and timers. The addresses follow.
// `bodyPath` empty: no body. `caBundle` empty: no verification.
inline void writeCurlOptions(std::ostream& config, const std::string& bodyPath,
                             const vt::testing::RecordedRequest& sent, const std::string& caBundle) {
    config << "http1.1\n";
    config << "write-out = \"%{http_code} %{time_total} %{time_starttransfer}\\n\"\n";
    if (caBundle.empty()) {
        config << "insecure\n";
    } else {
        config << "cacert = \"" << caBundle << "\"\n";
    }
    if (!bodyPath.empty()) config << "data-binary = \"@" << bodyPath << "\"\n";
    if (sent.method != (bodyPath.empty() ? "GET" : "POST")) config << "request = " << sent.method << "\n";
    for (const auto& header : sent.headers) {
        if (Poco::icompare(header.first, "Host") == 0 || Poco::icompare(header.first, "Content-Length") == 0) continue;
        std::string escaped;
        for (char c : header.second) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
        config << "header = \"" << header.first << ": " << escaped << "\"\n";
    }
    for (const char* added : {"User-Agent", "Accept"}) {
        if (!sent.header(added)) config << "header = \"" << added << ":\"\n";
    }
}

inline void writeCurlAddress(std::ostream& config, const vt::testing::RecordedRequest& sent,
                             const std::string& address) {
    config << "url = \"https://" << address << sent.uri << "\"\noutput = \"/dev/null\"\n";
}

// Writes a curl configuration that sends `count` times what the library sent last, one
// request after another over one kept connection.
inline void writeCurlConfig(const std::string& path, const std::string& bodyPath,
                            const vt::testing::RecordedRequest& sent, const std::string& address,
                            int count, const std::string& caBundle) {
    std::ofstream config(path, std::ios::trunc);
    config << "silent\nshow-error\n";
    writeCurlOptions(config, bodyPath, sent, caBundle);
    for (int i = 0; i < count; ++i) writeCurlAddress(config, sent, address);
}

// What one curl run reported: how many transfers were answered with 200, the sums of their
// own timers (until the whole reply; until its first byte), and the run's wall time.
struct CurlTimes {
    int answered = 0;
    double total = 0;
    double firstByte = 0;
    double wall = 0;
    bool exited = false;  // curl ended with 0
};

inline CurlTimes curlRun(const std::string& configPath) {
    CurlTimes times;
    const std::string command = "curl --config '" + configPath + "'";
    const auto started = std::chrono::steady_clock::now();
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) return times;
    char line[256];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        int status = 0;
        double total = 0;
        double firstByte = 0;
        if (std::sscanf(line, "%d %lf %lf", &status, &total, &firstByte) != 3) continue;
        times.answered += status == 200 ? 1 : 0;
        times.total += total;
        times.firstByte += firstByte;
    }
    times.exited = ::pclose(output) == 0;
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return times;
}

// Runs one curl round: the sum of curl's own timers of its transfers, or a negative number
// unless every request was answered with 200.
inline double curlRound(const std::string& configPath, int count) {
    const CurlTimes times = curlRun(configPath);
    return times.exited && times.answered == count ? times.total : -1;
}
