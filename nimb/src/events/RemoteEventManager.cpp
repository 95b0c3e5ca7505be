#include "events/RemoteEventManager.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include <Poco/Exception.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include "Network/ConnectionFactory.h"
#include "Network/RequestManager.h"
#include "events/PortPoll.h"
#include "events/PushAnswer.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

// The service's local proxy serves push ports below "ms/".
const std::string kLocalProxy = "127.0.0.1:8088/";

void writeError(const std::string& message) { std::cerr << message + "\n"; }

}  // namespace

RemoteEventManager& RemoteEventManager::getInstance() {
    static RemoteEventManager instance;
    return instance;
}

RemoteEventManager::RemoteEventManager() {
    // Listeners use these until the end of this manager, which runs at process exit: made
    // first, they are destroyed after it. OpenSSL too: its clean-up at exit, registered when
    // it is first used, frees only the state of threads that have ended by then.
    OPENSSL_init_ssl(0, nullptr);
    ConnectionFactory::getInstance();
    RequestManager::getInstance();
}

RemoteEventManager::~RemoteEventManager() {
    {
        MutexLock lock(listenerMutex);
        globalStop = true;
        // A listener whose delegate ends the process (std::exit in an application's listener)
        // runs this on its own thread: it cannot end first, and it never returns to the
        // manager, so it is let go rather than waited for.
        const std::thread::id me = std::this_thread::get_id();
        const auto isMe = [me](const auto& entry) { return entry.second.get_id() == me; };
        while (!std::all_of(listenerThreads.begin(), listenerThreads.end(), isMe)) {
            lock.wait(listenerEnded);
        }
        for (auto& entry : listenerThreads) entry.second.detach();
        listenerThreads.clear();
    }
    // A listener that has said it ended may still be ending: its thread-local state (OpenSSL's
    // among it) is freed after its last step. The process goes on to tear down what that
    // state refers to, so the manager ends only once every listener thread has.
    joinEndedListeners();
    // On a copy and with no lock held: a session ending at the same time takes its own lock
    // and then removes itself here; it waits for this call instead of deadlocking with it.
    try {
        delegates.callEveryEntry([](RemoteEventProtocol& delegate) { delegate.onRemoteEventManagerExit(); });
    } catch (const std::exception& e) {
        writeError(e.what());
    } catch (...) {
    }
}

void RemoteEventManager::addItemDelegate(std::uint64_t userId, RemoteEventProtocol* delegate) {
    delegates.add(userId, delegate);
}

void RemoteEventManager::removeItemDelegates(RemoteEventProtocol* delegate) { delegates.remove(delegate); }

std::uint64_t RemoteEventManager::listenForDriveEvents(std::uint64_t userId, std::uint64_t id,
                                                       bool folderListener) {
    return listenForDriveEvents(userId, id, folderListener, 0);
}

std::uint64_t RemoteEventManager::listenForDriveEvents(std::uint64_t userId, std::uint64_t id,
                                                       bool folderListener, std::uint64_t ownerId) {
    return listenForDriveEvents(userId, id, folderListener, ownerId, nullptr);
}

std::uint64_t RemoteEventManager::listenForDriveEvents(std::uint64_t userId, std::uint64_t id,
                                                       bool folderListener, std::uint64_t ownerId,
                                                       RemoteEventProtocol* listener) {
    std::shared_ptr<Connection> connection = ConnectionFactory::getInstance().getSecureConnection(userId);
    std::uint64_t listenerId = 0;
    {
        MutexLock lock(listenerIdMutex);
        listenerId = ++listenerIdCounter;
    }
    const DelegateList::Audience audience = delegates.audienceOf(userId, listener);
    {
        MutexLock lock(listenerMutex);
        audiences[listenerId] = audience;
    }
    // Before the port exists: every change it will hear of is counted from here on.
    portDeliveries.portOpens(listenerId, audience.key());
    connection->setCallback([this, userId, listenerId](bool ok, std::string body, unsigned int status,
                                                       EventProtocol* delegate) {
        registerListenerCallback(userId, listenerId, 0, ok, std::move(body), status, delegate);
    });

    std::string element = "<createPorts>";
    if (folderListener) {
        element += "<folderListener><folder id='" + std::to_string(id) + "' /></folderListener>";
    } else if (ownerId != 0) {
        element += "<driveListener><drive id='" + std::to_string(id) + "' owner='" +
                   std::to_string(ownerId) + "' /></driveListener>";
    } else {
        element += "<driveListener><drive id='" + std::to_string(id) + "' /></driveListener>";
    }
    element += "</createPorts>";
    RequestManager* requests = RequestManager::getInstance();
    connection->setBody(requests->soapPrefix + element + requests->soapSuffix);
    requests->sendSoap(connection, "createPorts");
    return listenerId;
}

void RemoteEventManager::stopListening(std::uint64_t listenerId) {
    MutexLock lock(listenerMutex);
    stopFlags[listenerId] = true;
}

std::int32_t RemoteEventManager::countActivePortListeners() {
    MutexLock lock(listenerMutex);
    return static_cast<std::int32_t>(listenerThreads.size());
}

std::string RemoteEventManager::listenerUri(std::string portUri) {
    const auto at = portUri.find(kLocalProxy);
    if (at != std::string::npos) portUri.insert(at + kLocalProxy.size(), "ms/");
    return portUri;
}

void RemoteEventManager::registerListenerCallback(std::uint64_t userId, std::uint64_t listenerId,
                                                  std::uint64_t, bool, std::string body, unsigned int,
                                                  EventProtocol*) {
    // The success flag and status are not consulted: a transport failure's text is not XML
    // and its parse fails like any other unreadable answer.
    bool started = false;
    struct UnusedPort {
        RemoteEventManager& manager;
        std::uint64_t listenerId;
        const bool& started;
        ~UnusedPort() {
            if (!started) manager.closePort(listenerId);
        }
    } unused{*this, listenerId, started};
    try {
        const XmlReading::DocumentPtr document = XmlReading::parse(body);
        if (XmlParser::parseForError(document).code != 0) return;
        const std::vector<Poco::XML::Element*> ports = XmlReading::elementsByName(document.get(), "portURI");
        if (ports.empty()) return;
        const std::string portUri = listenerUri(XmlReading::innerText(ports.front()));

        joinEndedListeners();  // so that ended listeners do not pile up over a long run
        MutexLock lock(listenerMutex);
        stopFlags[listenerId] = false;
        // The thread's first step takes listenerMutex, so it finds its own entries in place.
        listenerThreads[listenerId] =
            std::thread(&RemoteEventManager::handleEvents, this, listenerId, userId, portUri);
        started = true;
    } catch (const Poco::Exception& e) {
        writeError(e.displayText());
    } catch (const std::exception& e) {
        writeError(e.what());
    }
}

bool RemoteEventManager::stopRequested(std::uint64_t listenerId) {
    MutexLock lock(listenerMutex);
    return stopFlags[listenerId] || globalStop;
}

void RemoteEventManager::handleEvents(std::uint64_t listenerId, std::uint64_t userId, std::string portUri) {
    // Any failure inside a cycle ends the listener: nothing is retried, nothing reported.
    try {
        while (!stopRequested(listenerId)) {
            const std::optional<std::string> answer =
                PortPoll::exchange(portUri, [this, listenerId] { return stopRequested(listenerId); });
            if (!answer) break;
            PushAnswer::deliver(*answer, userId, *this, listenerId);
        }
    } catch (...) {
    }
    // Freed before the end is announced: see the same step at the end of an operation's
    // thread.
    OPENSSL_thread_stop();
    closePort(listenerId);
    endListener(listenerId);
}

void RemoteEventManager::closePort(std::uint64_t listenerId) {
    std::string audience;
    {
        MutexLock lock(listenerMutex);
        const auto found = audiences.find(listenerId);
        if (found == audiences.end()) return;
        audience = found->second.key();
        audiences.erase(found);
    }
    portDeliveries.portCloses(listenerId, audience);
}

void RemoteEventManager::endListener(std::uint64_t listenerId) {
    MutexLock lock(listenerMutex);
    stopFlags.erase(listenerId);
    const auto thread = listenerThreads.find(listenerId);
    if (thread != listenerThreads.end()) {
        endedThreads.push_back(std::move(thread->second));
        listenerThreads.erase(thread);
    }
    listenerEnded.notify_one();
}

void RemoteEventManager::joinEndedListeners() {
    std::vector<std::thread> ended;
    {
        MutexLock lock(listenerMutex);
        ended.swap(endedThreads);
    }
    // Each has left endListener, its last step, so each join returns at once.
    for (std::thread& thread : ended) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

// --- Dispatch ------------------------------------------------------------------------------

void RemoteEventManager::sendFolderEvent(std::shared_ptr<Folder> folder, std::uint64_t userId,
                                         RemoteEvent event) {
    dispatchFolder(folder, DelegateList::Audience::everyDelegateOf(userId), event);
}

void RemoteEventManager::sendDocumentEvent(std::shared_ptr<Document> document, std::uint64_t userId,
                                           RemoteEvent event) {
    dispatchDocument(document, DelegateList::Audience::everyDelegateOf(userId), event);
}

void RemoteEventManager::dispatchFolder(const std::shared_ptr<Folder>& folder,
                                        const DelegateList::Audience& audience, const RemoteEvent& event) {
    void (RemoteEventProtocol::*operation)(Folder) = nullptr;
    if (event.action == "addFolder") {
        operation = event.moving ? &RemoteEventProtocol::onRemoteFolderMoveAdd
                                 : &RemoteEventProtocol::onRemoteFolderAdded;
    } else if (event.action == "removeFolder") {
        operation = event.moving ? &RemoteEventProtocol::onRemoteFolderMoveRemove
                                 : &RemoteEventProtocol::onRemoteFolderRemoved;
    } else if (event.action == "replaceFolder" && !event.moving) {
        operation = &RemoteEventProtocol::onRemoteFolderRenamed;
    }
    if (operation == nullptr || !folder) return;
    // Of the session's own changes, each but a move's first half (its second names where the
    // folder went) is told back to it.
    std::optional<RemoteEventProtocol::OwnChange> own;
    if (operation == &RemoteEventProtocol::onRemoteFolderMoveAdd) {
        own = RemoteEventProtocol::OwnChange::Moved;
    } else if (operation == &RemoteEventProtocol::onRemoteFolderRenamed) {
        own = RemoteEventProtocol::OwnChange::Replaced;
    } else if (operation == &RemoteEventProtocol::onRemoteFolderAdded) {
        own = RemoteEventProtocol::OwnChange::Added;
    } else if (operation == &RemoteEventProtocol::onRemoteFolderRemoved) {
        own = RemoteEventProtocol::OwnChange::Removed;
    }
    delegates.callEach(audience, [&](RemoteEventProtocol& delegate) {
        if (delegate.getXClientId() == event.client) {
            if (own && !event.client.empty()) delegate.onOwnFolderShown(*own, *folder);
            return;
        }
        (delegate.*operation)(*folder);
    });
}

void RemoteEventManager::dispatchDocument(const std::shared_ptr<Document>& document,
                                          const DelegateList::Audience& audience, const RemoteEvent& event) {
    void (RemoteEventProtocol::*operation)(Document) = nullptr;
    if (event.action == "addEntry") {
        operation = event.moving ? &RemoteEventProtocol::onRemoteDocumentMoved
                                 : &RemoteEventProtocol::onRemoteDocumentAdded;
    } else if (event.action == "removeEntry" && !event.moving) {
        operation = &RemoteEventProtocol::onRemoteDocumentRemoved;
    } else if (event.action == "replaceEntry" && !event.moving) {
        // The same word is a rename when the message names the client that made it, and a
        // change of metadata otherwise.
        operation = event.client.empty() ? &RemoteEventProtocol::onRemoteDocumentMetaDataUpdate
                                         : &RemoteEventProtocol::onRemoteDocumentRenamed;
    }
    if (operation == nullptr || !document) return;
    std::optional<RemoteEventProtocol::OwnChange> own;
    if (operation == &RemoteEventProtocol::onRemoteDocumentMoved) {
        own = RemoteEventProtocol::OwnChange::Moved;
    } else if (operation == &RemoteEventProtocol::onRemoteDocumentRenamed) {
        own = RemoteEventProtocol::OwnChange::Replaced;
    } else if (operation == &RemoteEventProtocol::onRemoteDocumentAdded) {
        own = RemoteEventProtocol::OwnChange::Added;
    } else if (operation == &RemoteEventProtocol::onRemoteDocumentRemoved) {
        own = RemoteEventProtocol::OwnChange::Removed;
    }
    delegates.callEach(audience, [&](RemoteEventProtocol& delegate) {
        if (delegate.getXClientId() == event.client) {
            if (own && !event.client.empty()) delegate.onOwnDocumentShown(*own, *document);
            return;
        }
        (delegate.*operation)(*document);
    });
}

DelegateList::Audience RemoteEventManager::audienceOf(std::uint64_t listenerId, std::uint64_t userId) {
    MutexLock lock(listenerMutex);
    const auto found = audiences.find(listenerId);
    return found != audiences.end() ? found->second : DelegateList::Audience::everyDelegateOf(userId);
}

void RemoteEventManager::sendPortEvent(std::uint64_t listenerId, std::uint64_t userId, RemoteEvent event) {
    const DelegateList::Audience audience = audienceOf(listenerId, userId);
    portDeliveries.deliver(listenerId, audience.key(), userId, event, [this, audience, event] {
        if (auto folder = std::dynamic_pointer_cast<Folder>(event.item)) {
            dispatchFolder(std::make_shared<Folder>(*folder), audience, event);
        } else if (auto document = std::dynamic_pointer_cast<Document>(event.item)) {
            dispatchDocument(std::make_shared<Document>(*document), audience, event);
        }
    });
}

#define VT_DIRECT_DELIVERY(Record, name, operation)                                      \
    void RemoteEventManager::name(std::shared_ptr<Record> record, std::uint64_t userId) { \
        if (!record) return;                                                               \
        delegates.callEach(userId, [&](RemoteEventProtocol& delegate) {                    \
            delegate.operation(*record);                                                   \
        });                                                                                \
    }

VT_DIRECT_DELIVERY(Folder, onFolderAdded, onRemoteFolderAdded)
VT_DIRECT_DELIVERY(Folder, onFolderRemoved, onRemoteFolderRemoved)
VT_DIRECT_DELIVERY(Folder, onFolderMoveRemove, onRemoteFolderMoveRemove)
VT_DIRECT_DELIVERY(Folder, onFolderMoveAdd, onRemoteFolderMoveAdd)
VT_DIRECT_DELIVERY(Folder, onFolderRenamed, onRemoteFolderRenamed)
VT_DIRECT_DELIVERY(Document, onDocumentMoved, onRemoteDocumentMoved)
VT_DIRECT_DELIVERY(Document, onDocumentRenamed, onRemoteDocumentRenamed)
VT_DIRECT_DELIVERY(Document, onDocumentRemoved, onRemoteDocumentRemoved)
VT_DIRECT_DELIVERY(Document, onDocumentAdded, onRemoteDocumentAdded)
VT_DIRECT_DELIVERY(Document, onDocumentMetaDataUpdate, onRemoteDocumentMetaDataUpdate)

#undef VT_DIRECT_DELIVERY

}  // namespace NIMB
