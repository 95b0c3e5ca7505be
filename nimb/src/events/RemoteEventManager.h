#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Network/EventProtocol.h"
#include "events/DelegateList.h"
#include "events/PortDeliveries.h"
#include "events/RemoteEventProtocol.h"
#include "records/Document.h"
#include "records/Folder.h"
#include "records/RemoteEvent.h"
#include "threads/Mutex.h"

namespace NIMB {

// The one process-wide way in for changes made by other clients. A session registers itself
// as a delegate under its user id and asks for a listener port for itself; the manager sends
// "createPorts", starts one listener thread per port it is given, and each listener long-polls
// its port and hands the pushed folder and document events to the session that opened it (a
// port opened for no delegate: to every delegate registered under its user id). So a session
// hears only the changes made while it listens, and a slow listener holds back its own
// session alone. A listener runs until it is stopped or a cycle fails; it is never restarted.
// At process exit the manager stops every listener, waits for them (not for the one whose
// thread ends the process), and tells every delegate still registered.
//
// Thread safety: safe for concurrent use. Three locks, each guarding its own fields:
// `listenerIdMutex` the id counter; the delegate list its own (see DelegateList);
// `listenerMutex` the thread map, the stop flags and the global stop flag. No two are held at
// once, and none while a delegate is called.
class RemoteEventManager {
public:
    static RemoteEventManager& getInstance();

    // The library uses getInstance(); a manager of its own lets a test see the end of one.
    RemoteEventManager();
    ~RemoteEventManager();
    RemoteEventManager(const RemoteEventManager&) = delete;
    RemoteEventManager& operator=(const RemoteEventManager&) = delete;

    // Appends (user id, delegate), duplicates included. The delegate stays valid until
    // removeItemDelegates for it has returned.
    void addItemDelegate(std::uint64_t userId, RemoteEventProtocol* delegate);
    // Removes every entry of `delegate` and waits for calls on it that listeners on other
    // threads are making; after it returns the delegate is never called again.
    void removeItemDelegates(RemoteEventProtocol* delegate);

    // Asks the service for a port on the drive `id` (naming `ownerId` when it is not 0) or,
    // with `folderListener`, on the folder `id`, and starts its listener. Runs the exchange on
    // this thread. Returns the listener id, also when no listener could be started.
    std::uint64_t listenForDriveEvents(std::uint64_t userId, std::uint64_t id, bool folderListener,
                                       std::uint64_t ownerId);
    // The same for `listener`, registered under `userId` before the call: the port's events
    // go to it alone.
    std::uint64_t listenForDriveEvents(std::uint64_t userId, std::uint64_t id, bool folderListener,
                                       std::uint64_t ownerId, RemoteEventProtocol* listener);
    std::uint64_t listenForDriveEvents(std::uint64_t userId, std::uint64_t id, bool folderListener);
    // Sets the listener's stop flag (creating it); neither waits nor notifies. A waiting
    // listener sees it within about 25 ms.
    void stopListening(std::uint64_t listenerId);
    std::int32_t countActivePortListeners();

    // Dispatch of one pushed event to the delegates registered under `userId`, on this thread.
    // A delegate whose client id equals the event's (byte for byte, so two empty ids are equal)
    // is left out: the change is its own, and it hears only that it came back
    // (`onOwnFolderShown`, `onOwnDocumentShown`, when the id is not empty). Each delegate gets its own copy of the
    // record.
    void sendFolderEvent(std::shared_ptr<Folder> folder, std::uint64_t userId, RemoteEvent event);
    void sendDocumentEvent(std::shared_ptr<Document> document, std::uint64_t userId, RemoteEvent event);
    // The same for an event the listener `listenerId` received, to the audience its port was
    // opened for, unless another port of that audience has delivered it already
    // (PortDeliveries): each change reaches each delegate once.
    void sendPortEvent(std::uint64_t listenerId, std::uint64_t userId, RemoteEvent event);

    // Direct deliveries to the delegates registered under `userId`, without client ids.
    void onFolderAdded(std::shared_ptr<Folder> folder, std::uint64_t userId);
    void onFolderRemoved(std::shared_ptr<Folder> folder, std::uint64_t userId);
    void onFolderMoveRemove(std::shared_ptr<Folder> folder, std::uint64_t userId);
    void onFolderMoveAdd(std::shared_ptr<Folder> folder, std::uint64_t userId);
    void onFolderRenamed(std::shared_ptr<Folder> folder, std::uint64_t userId);
    void onDocumentMoved(std::shared_ptr<Document> document, std::uint64_t userId);
    void onDocumentRenamed(std::shared_ptr<Document> document, std::uint64_t userId);
    void onDocumentRemoved(std::shared_ptr<Document> document, std::uint64_t userId);
    void onDocumentAdded(std::shared_ptr<Document> document, std::uint64_t userId);
    void onDocumentMetaDataUpdate(std::shared_ptr<Document> document, std::uint64_t userId);

    // The address a listener polls for a port URI the service handed out: a URI on the
    // service's local proxy ("127.0.0.1:8088/") is served below "ms/" there.
    static std::string listenerUri(std::string portUri);

private:
    // The answer to "createPorts": starts the listener of the first "portURI" unless the
    // answer is a fault or names none. What cannot be read is written to standard error.
    void registerListenerCallback(std::uint64_t userId, std::uint64_t listenerId, std::uint64_t reserved,
                                  bool ok, std::string body, unsigned int status, EventProtocol* delegate);
    // The body of a listener thread.
    void handleEvents(std::uint64_t listenerId, std::uint64_t userId, std::string portUri);
    bool stopRequested(std::uint64_t listenerId);
    DelegateList::Audience audienceOf(std::uint64_t listenerId, std::uint64_t userId);
    void dispatchFolder(const std::shared_ptr<Folder>& folder, const DelegateList::Audience& audience,
                        const RemoteEvent& event);
    void dispatchDocument(const std::shared_ptr<Document>& document, const DelegateList::Audience& audience,
                          const RemoteEvent& event);
    void endListener(std::uint64_t listenerId);
    // The port's events have all been handed on: its audience and counts go.
    void closePort(std::uint64_t listenerId);
    // Joins the threads of the listeners that have ended; called with no lock held.
    void joinEndedListeners() EXCLUDES(listenerMutex);

    Mutex listenerIdMutex;
    std::uint64_t listenerIdCounter GUARDED_BY(listenerIdMutex) = 0;

    DelegateList delegates;
    PortDeliveries portDeliveries;

    Mutex listenerMutex;
    std::map<std::uint64_t, std::thread> listenerThreads GUARDED_BY(listenerMutex);
    // By listener id.
    std::map<std::uint64_t, DelegateList::Audience> audiences GUARDED_BY(listenerMutex);
    // A thread cannot join itself, so an ending listener leaves its thread here for the next
    // listener's start or the manager's end to join.
    std::vector<std::thread> endedThreads GUARDED_BY(listenerMutex);
    std::map<std::uint64_t, bool> stopFlags GUARDED_BY(listenerMutex);
    bool globalStop GUARDED_BY(listenerMutex) = false;
    std::condition_variable listenerEnded;  // with listenerMutex
};

}  // namespace NIMB
