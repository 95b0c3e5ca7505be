// One small SOAP request and its answer, each over a TLS connection of its own (the library
// makes a new one per request; curl is told not to resume TLS sessions either): through the
// library's ConnectionFactory and RequestManager::sendSoap, and through curl sending the same
// body with the same headers, against the same local service in this process. Prints figures;
// there is no pass or fail.
//
//     bench_soap_round_trip [requests per round]      (default 200; 3 rounds each side)
//
// curl runs as one process per round that sends every request of the round, so that its figure
// is the round trip and not the start of a process.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <Poco/String.h>

#include "LocalService.h"
#include "Network/ConnectionFactory.h"
#include "Network/RequestManager.h"
#include "PrivateDirectory.h"
#include "Timing.h"

namespace {

using vt::bench::best;
using vt::bench::kRounds;
using vt::bench::seconds;

constexpr const char* kAction = "getFolderXML";
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password";

const char* const kReply =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><getFolderXMLResponse><folder id=\"1\" name=\"bench\"/></getFolderXMLResponse>"
    "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string requestBody() {
    const RequestManager& manager = *RequestManager::getInstance();
    return manager.soapPrefix + "<" + kAction + "><folder id='1'/></" + kAction + ">" + manager.soapSuffix;
}

// One round trip through the library; true when the service answered 200.
bool libraryRoundTrip(const std::string& body) {
    std::shared_ptr<Connection> connection = ConnectionFactory::getInstance().getSecureConnection(kUser, kPassword);
    connection->setBody(body);
    bool answered = false;
    connection->setCallback([&answered](bool ok, std::string, unsigned int status, NIMB::EventProtocol*) {
        answered = ok && status == 200;
    });
    RequestManager::getInstance()->sendSoap(connection, kAction);
    return answered;
}

// Writes a curl configuration that sends `count` times what the library sent last: the same
// method, address, body and headers (Host and Content-Length are curl's own; headers curl would
// add on its own are switched off).
void writeCurlConfig(const std::string& path, const std::string& bodyPath, const vt::testing::RecordedRequest& sent,
                     const std::string& address, int count) {
    std::ofstream config(path, std::ios::trunc);
    config << "silent\nshow-error\ninsecure\nno-sessionid\nhttp1.1\n";
    config << "data-binary = \"@" << bodyPath << "\"\n";
    config << "write-out = \"%{http_code}\\n\"\n";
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

// Runs one curl round; true when every request was answered with 200.
bool curlRound(const std::string& configPath, const std::string& statusPath, int count) {
    const std::string command = "curl --config '" + configPath + "' >'" + statusPath + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream statuses(statusPath);
    int answered = 0;
    for (std::string line; std::getline(statuses, line);) answered += line == "200" ? 1 : 0;
    return answered == count;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    vt::testing::LocalService service(vt::testing::uniqueLoopbackAddress());
    service.addUser(kUser, kPassword);
    service.setRequireAuthentication(true);
    service.onRequest(vt::testing::RequestMatch::soap(kAction), vt::testing::Reply{200, kReply});
    ConnectionFactory::getInstance().setHost(service.address());
    const std::string body = requestBody();

    // The first connection fetches the digest challenge; that is not part of a round trip.
    for (int i = 0; i < 5; ++i) {
        if (!libraryRoundTrip(body)) {
            std::fprintf(stderr, "the library's warm-up request failed\n");
            return 1;
        }
    }
    bool libraryOk = true;
    const double librarySeconds = best([&] {
        return seconds([&] {
            for (int i = 0; i < count; ++i) libraryOk = libraryRoundTrip(body) && libraryOk;
        });
    });

    const std::vector<vt::testing::RecordedRequest> log = service.requests();
    const auto sent = std::find_if(log.rbegin(), log.rend(),
                                   [](const vt::testing::RecordedRequest& request) { return request.soapAction() == kAction; });
    if (sent == log.rend() || !sent->authenticated) {
        std::fprintf(stderr, "the service logged no authenticated request from the library\n");
        return 1;
    }
    vt::testing::PrivateDirectory directory("vt-bench-soap");
    const std::string bodyPath = directory.path() + "/body.xml";
    const std::string configPath = directory.path() + "/curl.conf";
    const std::string statusPath = directory.path() + "/statuses";
    std::ofstream(bodyPath, std::ios::binary) << sent->body;
    writeCurlConfig(configPath, bodyPath, *sent, service.address(), count);
    const std::size_t before = service.requestCount(vt::testing::RequestMatch::soap(kAction));
    bool curlOk = true;
    const double curlSeconds = best([&] {
        return seconds([&] { curlOk = curlRound(configPath, statusPath, count) && curlOk; });
    });
    // Proof that curl's requests passed the same digest check as the library's did.
    const std::size_t curlRequests = service.requestCount(vt::testing::RequestMatch::soap(kAction)) - before;
    curlOk = curlOk && curlRequests == static_cast<std::size_t>(count * kRounds);

    const double libraryRate = count / librarySeconds;
    const double curlRate = count / curlSeconds;
    std::printf("SOAP round trip, %zu-byte request, %zu-byte reply, new TLS connection each, best of %d rounds "
                "of %d, service on %s\n",
                sent->body.size(), std::char_traits<char>::length(kReply), kRounds, count,
                service.address().c_str());
    std::printf("%-8s  %8.3f ms per round trip  %8.1f round trips/s%s\n", "library", 1000.0 / libraryRate,
                libraryRate, libraryOk ? "" : "  (FAILED)");
    std::printf("%-8s  %8.3f ms per round trip  %8.1f round trips/s%s\n", "curl", 1000.0 / curlRate, curlRate,
                curlOk ? "" : "  (FAILED)");
    std::printf("ratio library/curl (round trips per second): %.2f\n", libraryRate / curlRate);
    std::printf("bench-result soap.library_per_s %.1f\n", libraryRate);
    std::printf("bench-result soap.curl_per_s %.1f\n", curlRate);
    std::printf("bench-result soap.ratio %.2f\n", libraryRate / curlRate);
    return libraryOk && curlOk ? 0 : 1;
}
