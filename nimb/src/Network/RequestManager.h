#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Network/Connection.h"
#include "threads/Mutex.h"

// Sends the request classes' connections and holds the SOAP envelope their bodies are wrapped
// in. sendSoap, restRequestGet and queueConnectionRequest run the exchange at once on the
// calling thread: when they return, the connection's result callback has run.
//
// Thread safety: safe for concurrent use. The envelope texts never change after construction;
// the sending operations touch no field; `queueMutex` guards the request queue and its
// bookkeeping (queue, callbacks, threads, currentRequests).
class RequestManager {
public:
    static RequestManager* getInstance();
    ~RequestManager();
    RequestManager(const RequestManager&) = delete;
    RequestManager& operator=(const RequestManager&) = delete;

    // POST "/v1/" with the "soapAction" header and content type "text/xml"; the caller has set
    // the body (soapPrefix, one element named after the action, soapSuffix).
    bool sendSoap(std::shared_ptr<Connection> connection, const std::string& action);
    // GET of `uri` exactly as given (no encoding here).
    bool restRequestGet(std::shared_ptr<Connection> connection, const std::string& uri);
    // Sends at once on the calling thread; despite its name it queues nothing.
    bool queueConnectionRequest(std::shared_ptr<Connection> connection);

    // ---- Kept for callers: the library itself never calls anything from here to the end of
    // the block.
    // A small request queue run by threads of its own.
    void processRequest(std::shared_ptr<Connection> connection);
    bool _queued_requests();
    void nextRequest();
    void response(std::uint64_t requestId, bool ok, const std::string& body, unsigned int status,
                  NIMB::EventProtocol* delegate);
    void waitForRequestsToFinish();
    unsigned int getCurrentRequests();
    void clearRequestQueue();

    // Ready-made requests for the connection's user.
    void listDevices(std::shared_ptr<Connection> connection);
    void getFolderXML(std::shared_ptr<Connection> connection, std::uint64_t folderId);
    void getFavorites(std::shared_ptr<Connection> connection, unsigned int page, int count);
    void getFavorites(std::shared_ptr<Connection> connection, unsigned int page);
    void getWebshares(std::shared_ptr<Connection> connection, unsigned int page, int count);
    void getWebshares(std::shared_ptr<Connection> connection, unsigned int page);
    void syncFoldersCreate(std::shared_ptr<Connection> connection, std::uint64_t deviceId,
                           std::uint64_t folderId);
    // ---- End of the block kept for callers.

    const unsigned int pageSize = 1000;
    // Fixed texts that request classes write around their body element, byte for byte.
    const std::string soapPrefix;
    const std::string soapSuffix;

private:
    RequestManager();
    bool queuedRequestsLocked() const REQUIRES(queueMutex);
    void nextRequestLocked() REQUIRES(queueMutex);

    NIMB::Mutex queueMutex;
    std::condition_variable requestsFinished;
    unsigned int currentRequests GUARDED_BY(queueMutex) = 0;
    unsigned int maxRequests GUARDED_BY(queueMutex) = 4;
    std::deque<std::shared_ptr<Connection>> queue GUARDED_BY(queueMutex);
    std::map<std::uint64_t, Connection::ResultCallback> callbacks GUARDED_BY(queueMutex);
    std::map<std::uint64_t, std::unique_ptr<std::thread>> threads GUARDED_BY(queueMutex);
    // Replaced under a reused id; joined at exit.
    std::vector<std::unique_ptr<std::thread>> retiredThreads GUARDED_BY(queueMutex);
};
