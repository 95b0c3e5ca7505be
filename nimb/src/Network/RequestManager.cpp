/*
 * Builds the service's REST and SOAP requests on a caller's Connection and sends them on the
 * calling thread, where every ready-made request ends in queueConnectionRequest. Beside that path
 * runs a small queue with a thread per request. nextRequest starts one waiting connection if a
 * slot is free, and response delivers the result, frees the slot and starts the next. The queue,
 * callbacks, threads and running count are shared under queueMutex, and methods ending in Locked
 * expect the caller to hold it.
 */
#include "Network/RequestManager.h"

#include <exception>
#include <iostream>
#include <utility>

namespace {

const char* const kSoapPrefix =
    "<SOAP-ENV:Envelope"
    " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\""
    ">"
    "<SOAP-ENV:Body>";
const char* const kSoapSuffix = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string userPath(const Connection& connection) {
    return "/v1/users/" + std::to_string(connection.getUserId());
}

// "count=…&offset=…" of the paged listings; the offset is count times page in 32 bits.
std::string pageQuery(unsigned int page, int count) {
    // Unsigned arithmetic makes an overflow wrap instead of being undefined: count 1000 and page 3
    // give 3000, while page 5000000 gives 705032704. Pages count from 0.
    const unsigned int offset = static_cast<unsigned int>(count) * page;
    return "?count=" + std::to_string(count) + "&offset=" + std::to_string(offset) +
           "&extended=true&resources=true";
}

}  // namespace

RequestManager::RequestManager() : soapPrefix(kSoapPrefix), soapSuffix(kSoapSuffix) {}

RequestManager::~RequestManager() {
    std::vector<std::unique_ptr<std::thread>> running;
    {
        // The threads are moved out under the lock but joined after it is released, since a thread
        // that still needs queueMutex to finish would otherwise block the join forever.
        NIMB::MutexLock lock(queueMutex);
        for (auto& entry : threads) running.push_back(std::move(entry.second));
        for (auto& thread : retiredThreads) running.push_back(std::move(thread));
        threads.clear();
        retiredThreads.clear();
    }
    for (auto& thread : running) {
        // A thread cannot join itself, and destroying a joinable std::thread ends the process, so
        // the current thread is detached instead.
        if (thread && thread->joinable() && thread->get_id() != std::this_thread::get_id()) thread->join();
        else if (thread && thread->joinable()) thread->detach();
    }
}

RequestManager* RequestManager::getInstance() {
    // Never destroyed: a request made while the process exits, after the library has shut
    // down, still runs (and fails) through it.
    static RequestManager* const instance = new RequestManager;
    return instance;
}

// The body must be complete before this call, because the envelope is not added here and the
// exchange starts at once.
bool RequestManager::sendSoap(std::shared_ptr<Connection> connection, const std::string& action) {
    connection->setHttpType(2);
    connection->setHeader("soapAction", action);
    connection->setContentType("text/xml");
    connection->setUri("/v1/");
    return queueConnectionRequest(std::move(connection));
}

bool RequestManager::restRequestGet(std::shared_ptr<Connection> connection, const std::string& uri) {
    connection->setUri(uri);
    connection->setContentType("text/xml");
    connection->setHttpType(1);
    return queueConnectionRequest(std::move(connection));
}

bool RequestManager::queueConnectionRequest(std::shared_ptr<Connection> connection) {
    return connection->send();
}

// An exception escaping a std::thread's function would terminate the process. The running count is
// not lowered here; that happens in response().
void RequestManager::processRequest(std::shared_ptr<Connection> connection) {
    // The body of a queue thread: nothing may leave it.
    try {
        connection->send();
    } catch (const std::exception& e) {
        std::cerr << "RequestManager: queued request failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "RequestManager: queued request failed" << std::endl;
    }
}

// With maxRequests at 4, a fifth connection stays queued until one of the four running is
// answered.
bool RequestManager::queuedRequestsLocked() const { return currentRequests < maxRequests && !queue.empty(); }

bool RequestManager::_queued_requests() {
    NIMB::MutexLock lock(queueMutex);
    return queuedRequestsLocked();
}

void RequestManager::nextRequestLocked() {
    if (!queuedRequestsLocked()) return;
    std::shared_ptr<Connection> connection = queue.front();
    queue.pop_front();
    // The lambda holds its own shared_ptr, so the connection outlives its removal from the queue.
    auto thread = std::make_unique<std::thread>([this, connection] { processRequest(connection); });
    auto& slot = threads[connection->requestId];
    // Assigning over a slot whose thread is still joinable would terminate the process, so the
    // earlier thread is set aside first.
    if (slot) retiredThreads.push_back(std::move(slot));
    slot = std::move(thread);
    ++currentRequests;
}

void RequestManager::nextRequest() {
    NIMB::MutexLock lock(queueMutex);
    nextRequestLocked();
}

// Call once for each started request. The callback is taken out under the lock and run without it,
// so it may use this class again, but it must not wait for all requests to finish: its own is
// still counted.
void RequestManager::response(std::uint64_t requestId, bool ok, const std::string& body, unsigned int status,
                              NIMB::EventProtocol* delegate) {
    Connection::ResultCallback callback;
    {
        NIMB::MutexLock lock(queueMutex);
        const auto found = callbacks.find(requestId);
        if (found != callbacks.end()) {
            callback = std::move(found->second);
            callbacks.erase(found);
        }
    }
    if (callback) callback(ok, body, status, delegate);
    {
        NIMB::MutexLock lock(queueMutex);
        // The count is unsigned, so lowering it from 0 would wrap to a huge value and block every
        // later start.
        if (currentRequests > 0) --currentRequests;
        nextRequestLocked();
    }
    requestsFinished.notify_all();
}

void RequestManager::waitForRequestsToFinish() {
    NIMB::MutexLock lock(queueMutex);
    // Rechecked after each wake-up, since response() may have started another request, and a
    // condition variable can also wake without cause.
    while (currentRequests != 0) {
        lock.wait(requestsFinished);
    }
}

unsigned int RequestManager::getCurrentRequests() {
    NIMB::MutexLock lock(queueMutex);
    return currentRequests;
}

// Drops only waiting connections; those already started run on and stay counted.
void RequestManager::clearRequestQueue() {
    NIMB::MutexLock lock(queueMutex);
    queue.clear();
}

void RequestManager::listDevices(std::shared_ptr<Connection> connection) {
    // Built before the move, which leaves `connection` empty.
    const std::string uri = userPath(*connection) + "/devices";
    restRequestGet(std::move(connection), uri);
}

void RequestManager::getFolderXML(std::shared_ptr<Connection> connection, std::uint64_t folderId) {
    connection->setBody(soapPrefix + "<getFolderXML><folder id='" + std::to_string(folderId) +
                        "'/></getFolderXML>" + soapSuffix);
    sendSoap(std::move(connection), "getFolderXML");
}

void RequestManager::getFavorites(std::shared_ptr<Connection> connection, unsigned int page, int count) {
    const std::string uri = userPath(*connection) + "/favorites/" + pageQuery(page, count);
    restRequestGet(std::move(connection), uri);
}

void RequestManager::getFavorites(std::shared_ptr<Connection> connection, unsigned int page) {
    // Page 2 with the default size of 1000 asks for offset 2000.
    getFavorites(std::move(connection), page, static_cast<int>(pageSize));
}

void RequestManager::getWebshares(std::shared_ptr<Connection> connection, unsigned int page, int count) {
    const std::string uri = userPath(*connection) + "/webshares/" + pageQuery(page, count);
    connection->setBody("");
    restRequestGet(std::move(connection), uri);
}

void RequestManager::getWebshares(std::shared_ptr<Connection> connection, unsigned int page) {
    getWebshares(std::move(connection), page, static_cast<int>(pageSize));
}

void RequestManager::syncFoldersCreate(std::shared_ptr<Connection> connection, std::uint64_t deviceId,
                                       std::uint64_t folderId) {
    // This body is plain XML without the SOAP envelope, so the request is set up here rather than
    // through sendSoap.
    connection->setHttpType(2);
    connection->setUri("/v1/syncfolders");
    connection->setContentType("text/xml");
    connection->setBody("<syncfolder><device_id>" + std::to_string(deviceId) + "</device_id><folder_id>" +
                        std::to_string(folderId) + "</folder_id></syncfolder>");
    queueConnectionRequest(std::move(connection));
}
