#pragma once

#include <cstdint>

#include "events/RemoteEventProtocol.h"
#include "records/Document.h"
#include "records/Folder.h"

namespace VTN {

class VantrelInternal;

// Changes other clients made, as the push-event manager hands them to the hub: each brings
// the directory cache up to date with its record and then tells the session's item
// listeners, with the cached item (not the record). Nothing is sent, recorded or reported
// to a pending request's delegate; an event about an item the cache does not hold mostly
// changes nothing. Each change arrives once, its copies from other ports passed over before
// (NIMB::PortDeliveries), so each tells the listeners once, whatever the cache held before.
//
// Runs on the listener threads, several at once, beside the operation threads. Safe for
// concurrent use: no state of its own; the cache locks itself inside each call (whether an
// item is cached and the change that follows are separate steps), and the listeners are
// called on a copy of their list with no lock held. Owned by the hub, which outlives every
// call.
class RemoteChanges {
public:
    explicit RemoteChanges(VantrelInternal& hub);

    RemoteChanges(const RemoteChanges&) = delete;
    RemoteChanges& operator=(const RemoteChanges&) = delete;

    void onDocumentAdded(const NIMB::Document& document);
    void onDocumentMoved(const NIMB::Document& document);
    void onDocumentRemoved(const NIMB::Document& document);
    void onDocumentRenamed(const NIMB::Document& document);
    void onDocumentMetaDataUpdate(const NIMB::Document& document);
    void onFolderAdded(const NIMB::Folder& folder);
    void onFolderRemoved(const NIMB::Folder& folder);
    void onFolderRenamed(const NIMB::Folder& folder);
    // A folder's move arrives as this and a move-add naming the new parent, which carries it.
    void onFolderMoveRemove(const NIMB::Folder& folder);
    void onFolderMoveAdd(const NIMB::Folder& folder);
    // One of this session's own changes came back on the ports: the item's waiting request
    // of that kind is now placed among the others' changes (ServiceOrder), or, where the cache
    // keeps no such request (it was cleared since the request was made), the name the change
    // gave is the service's from now on, as another client's rename would be.
    void onOwnChangeShown(std::uint64_t itemId, NIMB::RemoteEventProtocol::OwnChange kind,
                          const std::string& name);

private:
    VantrelInternal& hub_;
};

}  // namespace VTN
