#pragma once

#include <cstdint>
#include <string>

#include "records/Document.h"
#include "records/Folder.h"

namespace NIMB {

// What a session receives of the changes other clients make: one operation per kind of pushed
// change, each with its own copy of the record. Calls arrive on listener threads, one event at
// a time per listener; several listeners may call at once.
//
// The order of the operations is part of the interface: keep it.
class RemoteEventProtocol {
public:
    virtual ~RemoteEventProtocol() = default;

    virtual void onRemoteDocumentAdded(Document document) = 0;
    virtual void onRemoteDocumentMoved(Document document) = 0;
    virtual void onRemoteDocumentRemoved(Document document) = 0;
    virtual void onRemoteDocumentRenamed(Document document) = 0;
    virtual void onRemoteDocumentMetaDataUpdate(Document document) = 0;

    virtual void onRemoteFolderAdded(Folder folder) = 0;
    virtual void onRemoteFolderRemoved(Folder folder) = 0;
    virtual void onRemoteFolderRenamed(Folder folder) = 0;
    virtual void onRemoteFolderMoveRemove(Folder folder) = 0;
    virtual void onRemoteFolderMoveAdd(Folder folder) = 0;

    // The process is ending: no event follows.
    virtual void onRemoteEventManagerExit() = 0;
    // The client id this session sends with its own changes; events carrying it are its own
    // changes coming back and are not delivered to it.
    virtual std::string getXClientId() = 0;

    // How one of the session's own changes comes back on the ports: a change of the item
    // where it stands (a rename), its arrival in another folder, its addition (a creation, an
    // upload of a new document, or a restore, which the service tells as the folder's
    // addition), or its removal.
    enum class OwnChange { Replaced, Moved, Added, Removed };
    // One of the session's own changes came back, at its place among the changes of other
    // clients: the ports carry every change in the order the service made it, so the others'
    // changes heard after it were made after it. The record is the item as the service holds
    // it after the change. Whether a request of the session still waits for it, or this is
    // all the session will learn of a change it was told failed (an answer lost on its way
    // after the service carried the request out), is the session's to decide. By default
    // nothing is done.
    virtual void onOwnFolderShown(OwnChange /*kind*/, Folder /*folder*/) {}
    virtual void onOwnDocumentShown(OwnChange /*kind*/, Document /*document*/) {}
};

}  // namespace NIMB
