#pragma once

#include <cstdint>

namespace NIMB {

// Operation codes, the `persistenceOperation()` of an operation and the code a request's error
// report names. The internal layer's pending changes use the same numbering, so the values are
// fixed; 8, 9 and 28 are unused.
namespace OperationCode {
enum : std::int32_t {
    None = 0,
    CopyDocument = 1,
    Create = 2,
    Login = 3,
    Move = 4,
    Remove = 5,
    Rename = 6,
    // Also carried by the error reports of the folder-listing and tag-loading requests.
    Restore = 7,
    ListGroups = 10,
    // The code of every load error: the listing requests (folder contents, favourites, a
    // listing refused before sending) report their failures under it. It has the group
    // listing's value, and the internal layer keys load errors on that value.
    LoadItems = 10,
    Upload = 11,
    Download = 12,
    // The save-metadata code of pending changes and of the document request's error report;
    // the file operation itself runs the same request under SaveDocumentMetaData.
    SaveMetaData = 13,
    CreateShare = 14,
    ListAvailableShares = 15,
    ListMyShares = 16,
    InviteToGroup = 17,
    DeleteShare = 18,
    SetFolderAcl = 19,
    SetDocumentAcl = 20,
    GetFolderAcl = 21,
    GetDocumentAcl = 22,
    JoinGroup = 23,
    LeaveGroup = 24,
    SearchGroups = 25,
    AcceptJoinRequest = 26,
    RejectJoinRequest = 27,
    BanMember = 29,
    UnbanMember = 30,
    ListMyWebShares = 31,
    GetWebShare = 32,
    PublishWebShare = 33,
    UnpublishWebShare = 34,
    ChangeWebShareProperties = 35,
    ListMyFavorites = 36,
    GetFavorite = 37,
    SubscribeToWebShare = 38,
    UnsubscribeFromWebShare = 39,
    CreateRole = 40,
    RemoveRole = 41,
    AddRoleMember = 42,
    RemoveRoleMember = 43,
    ListJoinRequests = 44,
    ListInvitations = 45,
    ListRoles = 46,
    ListMembers = 47,
    ListRoleMembers = 48,
    ListBannedMembers = 49,
    KickMember = 50,
    GetDocumentStreams = 51,
    SaveDocumentMetaData = 52,
};
}  // namespace OperationCode

// The persistence state the request classes' reports carry, on success and on failure alike.
constexpr std::uint32_t kReportedState = 3;

}  // namespace NIMB
