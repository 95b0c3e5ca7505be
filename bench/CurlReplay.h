#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include <Poco/String.h>

#include "LocalService.h"

// curl as the reference a benchmark row is measured against: it replays what the library sent,
// byte for byte but for what curl must own, over one kept connection.

// Writes a curl configuration that sends `count` times what the library sent last: the same
// method, address, body and headers (Host and Content-Length are curl's own; headers curl would
// add on its own are switched off).
// `caBundle` empty: no verification.
inline void writeCurlConfig(const std::string& path, const std::string& bodyPath,
                            const vt::testing::RecordedRequest& sent, const std::string& address,
                            int count, const std::string& caBundle) {
    std::ofstream config(path, std::ios::trunc);
    config << "silent\nshow-error\nhttp1.1\n";
    if (caBundle.empty()) {
        config << "insecure\n";
    } else {
        config << "cacert = \"" << caBundle << "\"\n";
    }
    config << "data-binary = \"@" << bodyPath << "\"\n";
    config << "write-out = \"%{http_code} %{time_total}\\n\"\n";
    for (const auto& header : sent.headers) {
        if (Poco::icompare(header.first, "Host") == 0 || Poco::icompare(header.first, "Content-Length") == 0) continue;
        std::string value = header.second;
        std::string escaped;
        for (char c : value) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
        config << "header = \"" << header.first << ": " << escaped << "\"\n";
    }
    for (const char* added : {"User-Agent", "Accept"}) {
        if (!sent.header(added)) config << "header = \"" << added << ":\"\n";
    }
    for (int i = 0; i < count; ++i) {
        config << "url = \"https://" << address << sent.uri << "\"\noutput = \"/dev/null\"\n";
    }
}

// Runs one curl round: the sum of curl's own timers of its transfers, or a negative number
// unless every request was answered with 200.
inline double curlRound(const std::string& configPath, int count) {
    const std::string command = "curl --config '" + configPath + "'";
    FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) return -1;
    int answered = 0;
    double total = 0;
    int status = 0;
    double time = 0;
    while (std::fscanf(output, "%d %lf", &status, &time) == 2) {
        answered += status == 200 ? 1 : 0;
        total += time;
    }
    const int exit = ::pclose(output);
    return exit == 0 && answered == count ? total : -1;
}
