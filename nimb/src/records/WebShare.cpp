/*
 * Sets up a share as a BXData container and prints it as text: its own fields first, then the
 * single document or folder it holds. Printing leaves the share unchanged and returns the stream,
 * so further output can be chained.
 */
#include "records/WebShare.h"

namespace NIMB {

WebShare::WebShare() : BXData(ItemType::Container) {}

WebShare::~WebShare() = default;

std::ostream& operator<<(std::ostream& out, const WebShare& share) {
    out << "id=" << share.id << "\n"
        << "userId=" << share.userId << "\n"
        << "name=" << share.shareName << "\n"
        << "password=" << (share.password.empty() ? "" : "***") << "\n"
        << "description=" << share.description << "\n"
        << "visibility=" << share.visibility << "\n"
        << "access=" << share.access << "\n"
        << "type=" << share.type << "\n"
        << "created=" << share.created << "\n"
        << "updated=" << share.updated << "\n"
        << "createdState=" << share.createdState << "\n";
    // This branch needs exactly one document and no folder, which also guarantees that front() has
    // an element to refer to; the next branch mirrors it for a folder.
    if (share.documents.size() == 1 && share.folders.empty()) {
        const Document& document = share.documents.front();
        out << "document.name=" << document.name << "\n"
            << "document.folderId=" << document.folderId << "\n"
            << "document.id=" << document.id << "\n";
    } else if (share.folders.size() == 1 && share.documents.empty()) {
        const Folder& folder = share.folders.front();
        out << "folder.name=" << folder.name << "\n"
            << "folder.id=" << folder.id << "\n";
    } else {
        out << "No documents or folders in webshare!\n";
    }
    return out;
}

}  // namespace NIMB
