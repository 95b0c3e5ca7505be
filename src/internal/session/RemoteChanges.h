#pragma once

#include <cstdint>
#include <string>

#include "events/RemoteEventProtocol.h"
#include "records/Document.h"
#include "records/Folder.h"

namespace VTN {

class VantrelInternal;

// Changes other clients made, as the push-event manager hands them to the hub, and this
// session's own as they come back (onOwnFolderShown, onOwnDocumentShown): each brings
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

    void onDocumentAdded(const NIMB::Document& document, bool heard = true);
    void onDocumentMoved(const NIMB::Document& document, bool heard = true);
    void onDocumentRemoved(const NIMB::Document& document, bool heard = true);
    void onDocumentRenamed(const NIMB::Document& document);
    void onDocumentMetaDataUpdate(const NIMB::Document& document);
    void onFolderAdded(const NIMB::Folder& folder, bool heard = true);
    void onFolderRemoved(const NIMB::Folder& folder, bool heard = true);
    void onFolderRenamed(const NIMB::Folder& folder);
    // A folder's move arrives as this and a move-add naming the new parent, which carries it.
    void onFolderMoveRemove(const NIMB::Folder& folder);
    void onFolderMoveAdd(const NIMB::Folder& folder, bool heard = true);
    // One of this session's own changes came back on the ports. A change the service tells
    // is what it holds, whoever asked for it: one that no request of this session still
    // waits for (its answer was lost after the service carried it out: a gateway's timeout,
    // the library's own deadline, a cut connection) is applied as another client's is. One
    // that a request still waits for is placed among the others' changes on the item that
    // waits (ServiceOrder), or, where the cache keeps no such request (it was cleared since
    // the request was made), the name the change gave is the service's from now on.
    // Applied so, it is not heard: the listeners hear the other clients' changes, and this
    // session's own are told to the caller's delegate alone (a lost answer as a failure).
    void onOwnFolderShown(NIMB::RemoteEventProtocol::OwnChange kind, const NIMB::Folder& folder);
    void onOwnDocumentShown(NIMB::RemoteEventProtocol::OwnChange kind,
                            const NIMB::Document& document);

private:
    // Whether a request of this session may still bring what the ports told of its own
    // addition or removal of the item (`parentId`: where the service holds it).
    bool ownRequestAwaits(NIMB::RemoteEventProtocol::OwnChange kind, std::uint64_t id,
                          std::uint64_t parentId) const;
    // Whether the ports told back the item a creation of this session that is out made (told
    // under the server id `id`, in `parentId`, named `name`): noted on that creation's record
    // (Change::toldBackAs), for its answer or its failure.
    bool creationToldBack(std::uint64_t id, std::uint64_t parentId, const std::string& name);
    // Whether the ports told back this session's removal of the item that is out: the service
    // carried it out. Noted on that removal's record (Change::toldBackAs): its answer takes the
    // item out as ever, and so does its failure, which can only be that answer lost.
    bool ownRemovalToldBack(std::uint64_t id);
    void ownChangeShown(NIMB::RemoteEventProtocol::OwnChange kind, std::uint64_t id,
                        const std::string& name);

    VantrelInternal& hub_;
};

}  // namespace VTN
