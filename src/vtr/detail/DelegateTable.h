#pragma once

// Every delegate interface once, with its success and error operations (and, for transfers,
// its progress operation), the success operation's parameters and how they are passed on.
// Expanded with three macros of the includer's choice:
//   ROW(D, success, error, (parameters), arguments...)
//   PROGRESS_ROW(D, success, error, progress, (parameters), arguments...)
//   ASYNC_ROW(D, success, error)      asynchronous only: no synchronous forms
// Names are resolved in namespace vtr::detail, where the table is expanded.
#define VTR_DELEGATE_TABLE(ROW, PROGRESS_ROW, ASYNC_ROW)                                         \
    ROW(delegate::LogInDelegate, onLogInSuccess, onLogInError,                                    \
        (Vantrel && session), std::move(session))                                                 \
    ROW(delegate::CreateAccountDelegate, onCreateAccountSuccess, onCreateAccountError,            \
        (UserId && userId), std::move(userId))                                                    \
    ROW(delegate::QueryDelegate, onQuerySuccess, onQueryError,                                    \
        (QueryResult && result), std::move(result))                                               \
    ASYNC_ROW(delegate::QueryJoinDelegate, onQueryJoinSuccess, onQueryJoinError)                  \
    ROW(delegate::JoinDelegate, onJoinSuccess, onJoinError,                                       \
        (QueryResult && result), std::move(result))                                               \
    ROW(delegate::CreateContainerDelegate, onCreateContainerSuccess, onCreateContainerError,      \
        (Container && container), std::move(container))                                           \
    ROW(delegate::CreateObjectDelegate, onCreateObjectSuccess, onCreateObjectError,               \
        (Object && object), std::move(object))                                                    \
    ROW(delegate::container::MoveDelegate, onMoveSuccess, onMoveError,                            \
        (Container && container), std::move(container))                                           \
    ROW(delegate::container::RenameDelegate, onRenameSuccess, onRenameError,                      \
        (Container && container), std::move(container))                                           \
    ROW(delegate::container::RemoveDelegate, onRemoveSuccess, onRemoveError,                      \
        (std::uint64_t id, std::string name), id, std::move(name))                                \
    ROW(delegate::object::MoveDelegate, onMoveSuccess, onMoveError,                               \
        (Object && object), std::move(object))                                                    \
    ROW(delegate::object::RenameDelegate, onRenameSuccess, onRenameError,                         \
        (Object && object), std::move(object))                                                    \
    ROW(delegate::object::RemoveDelegate, onRemoveSuccess, onRemoveError,                         \
        (std::uint64_t id, std::string name), id, std::move(name))                                \
    PROGRESS_ROW(delegate::UploadDelegate, onUploadSuccess, onUploadError, onChunkSent,           \
                 (Object && object), std::move(object))                                           \
    PROGRESS_ROW(delegate::DownloadDelegate, onDownloadSuccess, onDownloadError, onChunkReceived, \
                 (Object && object, std::string path), std::move(object), std::move(path))        \
    PROGRESS_ROW(delegate::DownloadBinaryDelegate, onDownloadBinarySuccess,                       \
                 onDownloadBinaryError, onChunkReceived,                                          \
                 (Object && object, std::unique_ptr<char[]> data, std::size_t size),              \
                 std::move(object), std::move(data), size)                                        \
    ROW(delegate::UpdateKeyValuesDelegate, onUpdateKeyValuesSuccess, onUpdateKeyValuesError,      \
        (Object && object), std::move(object))                                                    \
    ROW(delegate::GetStreamsDelegate, onGetStreamsSuccess, onGetStreamsError,                     \
        (std::vector<Stream> && streams), std::move(streams))                                     \
    ROW(delegate::AclDelegate, onAclSuccess, onAclError, (AclMap && acl), std::move(acl))         \
    ROW(delegate::ShareDelegate, onShareSuccess, onShareError, (ShareId shareId), shareId)        \
    ROW(delegate::UnShareDelegate, onUnShareSuccess, onUnShareError,                              \
        (std::string && text), std::move(text))                                                   \
    ROW(delegate::PublishDelegate, onPublishSuccess, onPublishError,                              \
        (std::vector<Item> && items), std::move(items))                                           \
    ROW(delegate::UnPublishDelegate, onUnPublishSuccess, onUnPublishError,                        \
        (PublishId publishId, std::uint64_t itemId), publishId, itemId)                           \
    ROW(delegate::UnSubscribeDelegate, onUnSubscribeSuccess, onUnSubscribeError,                  \
        (std::uint64_t subscribeId, std::uint64_t itemId), subscribeId, itemId)                   \
    ROW(delegate::ListSharesDelegate, onListSharesSuccess, onListSharesError,                     \
        (QueryResult && result), std::move(result))                                               \
    ROW(delegate::GetSubscriptionsDelegate, onGetSubscriptionsSuccess, onGetSubscriptionsError,   \
        (QueryResult && result), std::move(result))                                               \
    ROW(delegate::SubscribeDelegate, onSubscribeSuccess, onSubscribeError,                        \
        (std::vector<Item> && items), std::move(items))                                           \
    ROW(delegate::CreateGroupDelegate, onCreateGroupSuccess, onCreateGroupError,                  \
        (Group && group), std::move(group))                                                       \
    ROW(delegate::group::JoinDelegate, onJoinSuccess, onJoinError,                                \
        (Group && group), std::move(group))                                                       \
    ROW(delegate::group::RenameDelegate, onRenameSuccess, onRenameError,                          \
        (Group && group, std::string && name), std::move(group), std::move(name))                 \
    ROW(delegate::group::RemoveDelegate, onRemoveSuccess, onRemoveError,                          \
        (GroupId id, std::string && name), id, std::move(name))                                   \
    ROW(delegate::LeaveDelegate, onLeaveSuccess, onLeaveError,                                    \
        (std::string && name, GroupId id), std::move(name), id)                                   \
    ROW(delegate::ListMembersDelegate, onListMembersSuccess, onListMembersError,                  \
        (std::vector<Member> && members), std::move(members))                                     \
    ROW(delegate::ListRolesDelegate, onListRolesSuccess, onListRolesError,                        \
        (std::vector<Role> && roles), std::move(roles))                                           \
    ROW(delegate::CreateRoleDelegate, onCreateRoleSuccess, onCreateRoleError,                     \
        (Role && role), std::move(role))                                                          \
    ROW(delegate::RemoveRoleDelegate, onRemoveRoleSuccess, onRemoveRoleError,                     \
        (RoleId && roleId), std::move(roleId))                                                    \
    ROW(delegate::AddRoleMemberDelegate, onAddRoleMemberSuccess, onAddRoleMemberError,            \
        (MemberId memberId), memberId)                                                            \
    ROW(delegate::RemoveRoleMemberDelegate, onRemoveRoleMemberSuccess,                            \
        onRemoveRoleMemberError, (MemberId memberId), memberId)                                   \
    ROW(delegate::ListGroupsDelegate, onListGroupsSuccess, onListGroupsError,                     \
        (std::vector<Group> && groups), std::move(groups))                                        \
    ROW(delegate::SearchGroupsDelegate, onSearchGroupsSuccess, onSearchGroupsError,               \
        (GroupQueryResult && result), std::move(result))                                          \
    ROW(delegate::KickDelegate, onKickSuccess, onKickError,                                       \
        (std::string && name, MemberId id), std::move(name), id)                                  \
    ROW(delegate::BanDelegate, onBanSuccess, onBanError,                                          \
        (std::string && name, MemberId id), std::move(name), id)                                  \
    ROW(delegate::UnBanDelegate, onUnBanSuccess, onUnBanError,                                    \
        (std::string && name, MemberId id), std::move(name), id)
