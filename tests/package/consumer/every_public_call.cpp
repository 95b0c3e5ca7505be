// An application's view of the whole public interface: every method of every handle, manager,
// result and value reachable from a session, in each of its call forms, with its result used,
// and delegates that use what they receive, all with nothing but the two umbrella headers
// below. Built and linked by the package test and never run: a type that a method returns or
// takes and that these headers leave incomplete fails the build, and a symbol the library
// does not export fails the link.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vtr/ErrorCodes.h"
#include "vtr/Vantrel.h"

namespace every_call {

// Needs the whole type of what it is given, as an application that keeps a result does.
template <typename T>
void use(const T& value) {
    // sizeof is ill-formed for an incomplete type, and that is what breaks the build. The
    // comparison itself holds for any complete type. Binding to a const reference alone would let
    // an incomplete type through.
    static_assert(sizeof(T) > 0);
    // Counts as a use of the parameter, so the compiler has no reason to warn that it is unused.
    static_cast<void>(value);
}

// Partial ordering prefers this more specialised overload for an Optional. The inner use() is
// compiled whether or not a value is present, so the contained type must be complete too.
template <typename T>
void use(const vtr::util::Optional<T>& value) {
    // At run time an empty Optional is skipped, so value() is reached only when there is something
    // to return.
    if (value) use(value.value());
}

// Takes the error by its base name in vtr::util, so passing a login error also shows that the one
// is accepted as the other, and that it can be streamed.
void printed(const vtr::util::ErrorInfo& error) { std::cerr << error << "\n"; }

// Stands in for nearly every text argument below. The calls are checked for their types, so the
// content has no bearing on the build.
const std::string kText = "x";

// Most operations here come in three forms: with a delegate pointer, with neither delegate nor
// error, and with an error object to fill. The empty delegate pointers are spelled with their type
// because that type is what selects the overload; a bare nullptr would not name one.
void session(vtr::Vantrel& s) {
    using V = vtr::Vantrel;
    const std::string& t = kText;
    use(V::logIn(t, t, t, V::LogInDelegatePtr()));
    use(V::logIn(t, t, t, t, V::LogInDelegatePtr()));
    use(V::logIn(t, t, t, t, true, V::LogInDelegatePtr()));
    // The explicit std::string matters. A bare literal decays to a pointer, and pointer to bool is
    // a standard conversion that ranks above the conversion to std::string, so the literal would
    // choose the form with the flag used just above.
    use(V::logIn(t, t, t, t, std::string("host"), V::LogInDelegatePtr()));
    use(V::logIn(t, t, t));
    use(V::logIn(t, t, t, t));
    use(V::logIn(t, t, t, t, true));
    use(V::logIn(t, t, t, t, std::string("host")));
    V::LogInError logInError;
    use(V::logIn(t, t, t, logInError));
    use(V::logIn(t, t, t, t, logInError));
    use(V::logIn(t, t, t, t, true, logInError));
    use(V::logIn(t, t, t, t, std::string("host"), logInError));
    printed(logInError);

    use(V::createAccount(t, t, t, t, t, t, t, V::CreateAccountDelegatePtr()));
    use(V::createAccount(t, t, t, t, t, t, t));
    V::CreateAccountError accountError;
    use(V::createAccount(t, t, t, t, t, t, t, accountError));

    // A named constant gives the calls the exact id type, so no overload is picked through a
    // conversion from int.
    const vtr::ContainerId id = 1;
    vtr::Filter filter;
    V::QueryJoinError joinError;
    V::QueryError queryError;
    // This call and the next differ only in the type of an empty pointer, and that alone decides
    // between the plain query and the one that can be joined.
    use(s.query(id, vtr::delegate::QueryDelegatePtr()));
    use(s.query(id, vtr::delegate::QueryJoinDelegatePtr()));
    use(s.query(id));
    use(s.query(id, joinError));
    use(s.query(id, filter, vtr::delegate::QueryDelegatePtr()));
    use(s.query(id, filter, vtr::delegate::QueryJoinDelegatePtr()));
    use(s.query(id, filter));
    use(s.query(id, filter, joinError));
    use(s.queryWithPath(t, id, V::QueryDelegatePtr()));
    use(s.queryWithPath(t, V::QueryDelegatePtr()));
    use(s.search(t, id, V::QueryDelegatePtr()));
    use(s.search(t, id));
    use(s.search(t, id, queryError));
    use(s.search(filter, id, V::QueryDelegatePtr()));
    use(s.search(filter, id));
    use(s.search(filter, id, queryError));

    use(s.addListener(std::shared_ptr<vtr::delegate::VantrelListenerDelegate>()));
    s.removeListener(1);
    // The item is built from a tag, so the cast can be compiled without a query to supply a real
    // one.
    use(V::castContainer(vtr::Item(vtr::DefaultCtor{})));
    use(V::castObject(vtr::Item(vtr::DefaultCtor{})));
    use(s.account());
    use(s.groupManager());
    use(s.shareManager());
    use(s.publishManager());
    use(s.subscribeManager());
    use(s.clearCache());
    s.terminate();
    use(s.version());
    // The cast names the conversion itself, so it works even if the operator is explicit. Passing
    // s directly would only check that the session type is complete.
    use(static_cast<bool>(s));
}

// The const reference is part of the check: each getter called here must be const, or an
// application holding a const account could not read it.
void account(const vtr::Account& a) {
    use(a.userId());
    use(a.username());
    use(a.password());
    use(a.source());
    use(a.client());
    use(a.firstName());
    use(a.lastName());
    use(a.tenantContainerId());
    use(a.libContainerId());
    use(a.rootDatabase());
    use(a.rootContainer());
    // The binding needs entries that split into exactly two parts, a name and a database whose own
    // getters are then called, so the database type must be complete as well.
    for (const auto& [name, database] : a.databases()) {
        use(name);
        use(database.ownerId());
        use(database.databaseId());
        use(database.containerId());
        use(database.name());
        use(database.readLocked());
        use(database.writeLocked());
        use(database.created());
        use(database.rootContainer());
    }
}

// Takes the base handle by const reference. main() passes a container, while result() and
// managers() pass listed items, so a container must convert to an item for this to build.
void item(const vtr::Item& i) {
    for (const auto& [shareId, shared] : i.getShareIds()) {
        use(shareId);
        // Adding the two members reads both in one expression and requires each of them to take
        // part in arithmetic.
        for (const vtr::ShareData& data : shared) use(data.id + data.isUser);
    }
    use(i.getShareFromUserId(1));
    use(i.getUserFromShareId(1));
    use(i.aclTag());
    use(i.description());
    use(i.id());
    use(i.parentId());
    use(i.oldParentId());
    use(i.name());
    use(i.path());
    use(i.ownerId());
    use(i.driveId());
    use(i.username());
    use(i.idLoaded());
    use(i.dataLoaded());
    use(i.created());
    use(i.updated());
    use(i.deleted());
    use(i.type());
    // Comparing the item with itself is enough to need operator<, which ordered containers of
    // items rely on.
    use(i < i);
    // Kept in a const local, so reading a publication must not require a mutable one. The setters
    // are called in publication(), which takes it by non-const reference.
    const vtr::Publish published = i.getPublished();
    use(published.getTitle());
    use(published.getPrivacy());
    use(published.getSecurity());
    use(published.getPassword());
    use(published.getDescription());
    use(published.getPublishId());
    use(i.hasPublished());
    const vtr::Subscribe subscribed = i.getSubscribe();
    use(subscribed.getDate());
    use(subscribed.getTitle());
    use(subscribed.getDescription());
    use(subscribed.getPassword());
    use(subscribed.getSecurity());
    use(subscribed.getPrivacy());
    use(subscribed.getSubscribeId());
    // A subscription carries two ids, its own and that of the publication it refers to, so both
    // getters are needed.
    use(subscribed.getPublishId());
    use(subscribed.getOwner());
    use(i.hasSubscribe());
    use(i.aclMap());
    std::cout << i << "\n";
}

void publication(vtr::Publish& p, vtr::Subscribe& s) {
    p.setTitle(kText);
    p.setPrivacy(vtr::PublishVisibility::Friends);
    p.setSecurity(vtr::PublishAccess::Update);
    p.setPassword(kText);
    p.setDescription(kText);
    // Called on the subscription value itself; the handles have an unSubscribe() of their own,
    // used in sharing() and container().
    s.unSubscribe();
}

// What a container and an object share.
template <typename Handle>
void sharing(Handle& h) {
    // One entry: key 1 maps to a pair of permission and scope. The template is instantiated from
    // container() and from object(), so each alias it names through Handle must exist in both
    // classes.
    const vtr::AclMap acl{{1, {vtr::Permissions::Read, vtr::AclScope::User}}};
    typename Handle::GetAclError aclError;
    typename Handle::ShareError shareError;
    typename Handle::PublishError publishError;
    // Spelled through the delegate instead of a Handle alias, so the type must be reachable by
    // that public name and also be what unShare() accepts.
    vtr::delegate::UnShareDelegate::ErrorInfo unShareError;
    const auto access = vtr::PublishAccess::Read;
    const auto visibility = vtr::PublishVisibility::Public;
    // Stands without use(), as do other delegate forms below: a call that yields no value could
    // not be passed as an argument.
    h.setAcl(acl, typename Handle::SetAclDelegatePtr());
    use(h.setAcl(acl));
    // Setting an ACL fills the same error type as reading one, so a single aclError serves both
    // calls.
    use(h.setAcl(acl, aclError));
    h.getAcl(typename Handle::GetAclDelegatePtr());
    use(h.getAcl());
    use(h.getAcl(aclError));
    h.share(1, kText, typename Handle::ShareDelegatePtr());
    // Reading a member straight from the returned value checks the field's name as well as the
    // type that holds it.
    use(h.share(1, kText).shareId);
    use(h.share(1, kText, shareError));
    h.unShare(1, typename Handle::UnShareDelegatePtr());
    use(h.unShare(1).text);
    use(h.unShare(1, unShareError));
    h.publish(access, visibility, kText, kText, typename Handle::PublishDelegatePtr());
    use(h.publish(access, visibility, kText, kText).items);
    use(h.publish(access, visibility, kText, kText, publishError));
    // Only the delegate forms of unPublish and unSubscribe are common code here. container() adds
    // the forms without a delegate and with an error object for itself.
    h.unPublish(typename Handle::UnPublishDelegatePtr());
    h.unSubscribe(typename Handle::UnSubscribeDelegatePtr());
}

void container(vtr::Container& c) {
    using C = vtr::Container;
    vtr::Filter filter;
    // One key "k" whose value is the text "v" with a flag. object() builds the same map with the
    // flag false.
    const vtr::KeyValues values{{"k", {"v", true}}};
    C::QueryJoinError joinError;
    C::QueryError queryError;
    // Searching by text reports through QueryError, while searching by filter reports through this
    // type, so both are declared.
    C::SearchError searchError;
    use(c.query(C::QueryDelegatePtr()));
    use(c.query(vtr::delegate::QueryJoinDelegatePtr()));
    use(c.query());
    use(c.query(joinError));
    use(c.query(filter, C::QueryDelegatePtr()));
    use(c.query(filter, vtr::delegate::QueryJoinDelegatePtr()));
    use(c.query(filter));
    use(c.query(filter, joinError));
    // Uses the pointer's name from vtr::delegate where nearby calls use the alias in Container;
    // both spellings have to fit the same parameters.
    use(c.queryWithPath(kText, vtr::delegate::QueryDelegatePtr()));
    use(c.queryWithPath(kText));
    use(c.queryWithPath(kText, queryError));
    use(c.search(kText, C::QueryDelegatePtr()));
    use(c.search(kText));
    use(c.search(kText, queryError));
    use(c.search(filter, C::QueryDelegatePtr()));
    use(c.search(filter));
    use(c.search(filter, searchError));
    sharing(c);
    C::UnPublishError unPublishError;
    C::UnSubscribeError unSubscribeError;
    use(c.unPublish().publishId);
    use(c.unPublish(unPublishError));
    use(c.unSubscribe().subscribeId);
    use(c.unSubscribe(unSubscribeError));

    C::CreateContainerError createContainerError;
    C::CreateObjectError createObjectError;
    C::UploadError uploadError;
    C::MoveError moveError;
    C::RenameError renameError;
    C::RemoveError removeError;
    use(c.createContainer(kText, C::CreateContainerDelegatePtr()));
    use(c.createContainer(kText));
    use(c.createContainer(kText, createContainerError));
    use(c.createObject(kText, values, C::CreateObjectDelegatePtr()));
    use(c.createObject(kText, C::CreateObjectDelegatePtr()));
    use(c.createObject(kText, values));
    use(c.createObject(kText, values, createObjectError));
    // Must stay an array: sizeof gives 8 here, seven letters and the terminating null, whereas for
    // a pointer it would give the size of the pointer.
    const char data[] = "content";
    // The lambda has its own closure type, so passing it also shows that the progress parameter
    // accepts an ordinary callable and needs no named function type.
    const auto progress = [](const vtr::delegate::ChunkTransferred& chunk) {
        use(chunk.object);
        use(chunk.transferred + chunk.total);
    };
    // Fifteen upload calls cover three sources: one text, two texts, and a text with a size and a
    // buffer. Each source comes with a delegate, alone, with progress, with an error, and with
    // both. Since the second argument may be a text, a callable or an error, its type alone
    // separates several of these.
    use(c.upload(kText, C::UploadDelegatePtr()));
    use(c.upload(kText, kText, C::UploadDelegatePtr()));
    use(c.upload(kText, sizeof data, data, C::UploadDelegatePtr()));
    use(c.upload(kText));
    use(c.upload(kText, progress));
    use(c.upload(kText, uploadError));
    use(c.upload(kText, progress, uploadError));
    use(c.upload(kText, kText));
    use(c.upload(kText, kText, progress));
    use(c.upload(kText, kText, uploadError));
    use(c.upload(kText, kText, progress, uploadError));
    use(c.upload(kText, sizeof data, data));
    use(c.upload(kText, sizeof data, data, progress));
    use(c.upload(kText, sizeof data, data, uploadError));
    use(c.upload(kText, sizeof data, data, progress, uploadError));
    c.move(1, C::MoveDelegatePtr());
    use(c.move(1));
    use(c.move(1, moveError));
    c.rename(kText, C::RenameDelegatePtr());
    use(c.rename(kText));
    use(c.rename(kText, renameError));
    c.remove(C::RemoveDelegatePtr());
    // The result type is written out in place of auto, so its public name must exist and match
    // what remove() returns.
    const vtr::delegate::container::RemoveSuccess removed = c.remove();
    use(removed.id);
    use(removed.name);
    use(c.remove(removeError));
}

void object(vtr::Object& o) {
    using O = vtr::Object;
    const vtr::KeyValues values{{"k", {"v", false}}};
    // Second instantiation of the shared template; an alias or overload present in Container but
    // absent from Object fails here.
    sharing(o);
    use(o.getMimeType());
    use(o.length());
    use(o.getObjectType());
    use(o.keyValues());
    use(o.url());

    O::UpdateKeyValuesError keyValuesError;
    O::DownloadError downloadError;
    // Downloads to a path and into memory report through different error types, so each form is
    // paired with its own.
    O::DownloadBinaryError binaryError;
    O::UploadError uploadError;
    O::GetStreamsError streamsError;
    O::MoveError moveError;
    O::RenameError renameError;
    O::RemoveError removeError;
    const auto progress = [](const vtr::delegate::ChunkTransferred& chunk) { use(chunk.object); };
    o.updateKeyValues(O::UpdateKeyValuesDelegatePtr());
    o.updateKeyValues(values, O::UpdateKeyValuesDelegatePtr());
    use(o.updateKeyValues(values));
    use(o.updateKeyValues());
    use(o.updateKeyValues(values, keyValuesError));
    use(o.updateKeyValues(keyValuesError));
    o.download(kText, O::DownloadDelegatePtr());
    const vtr::delegate::DownloadSuccess downloaded = o.download(kText);
    use(downloaded.object);
    use(downloaded.path);
    use(o.download(kText, progress));
    use(o.download(kText, downloadError));
    use(o.download(kText, progress, downloadError));
    // 1 << 20 is 1048576. The std::size_t type is what selects the in-memory download, since the
    // same call with a text takes a path.
    const std::size_t limit = std::size_t{1} << 20;
    o.download(limit, O::DownloadBinaryDelegatePtr());
    const vtr::delegate::DownloadBinarySuccess inMemory = o.download(limit);
    // The size is passed along because the data may contain null characters; built from the
    // pointer alone, the string would end at the first one.
    use(std::string(inMemory.data.get(), inMemory.size));
    use(o.download(limit, progress).size);
    use(o.download(limit, binaryError));
    use(o.download(limit, progress, binaryError));
    // A const object without an initialiser compiles only if its class sets up its own members, so
    // this line also holds Stream to that.
    const vtr::Stream stream;
    o.downloadStream(kText, stream, O::DownloadDelegatePtr());
    use(o.downloadStream(kText, stream));
    use(o.downloadStream(kText, stream, progress));
    use(o.downloadStream(kText, stream, downloadError));
    use(o.downloadStream(kText, stream, progress, downloadError));
    o.uploadStream(kText, 1, O::UploadDelegatePtr());
    use(o.uploadStream(kText, 1));
    use(o.uploadStream(kText, 1, progress));
    use(o.uploadStream(kText, 1, uploadError));
    use(o.uploadStream(kText, 1, progress, uploadError));
    o.getStreams(O::GetStreamsDelegatePtr());
    // The loop keeps a returned temporary list alive until it ends, so the elements can be bound
    // by reference.
    for (const vtr::Stream& listed : o.getStreams()) use(listed.streamId + listed.size);
    use(o.getStreams(streamsError));
    o.move(1, O::MoveDelegatePtr());
    use(o.move(1));
    use(o.move(1, moveError));
    o.rename(kText, O::RenameDelegatePtr());
    use(o.rename(kText));
    use(o.rename(kText, renameError));
    o.remove(O::RemoveDelegatePtr());
    use(o.remove().name);
    use(o.remove(removeError));
}

// The three chains differ in how a join is given its delegate: chain takes one as the last
// argument of each join, while ext and sync take none. For each, four forms are covered: plain,
// with a filter, with a further container, and with both.
void queries(vtr::QueryChain& chain, vtr::QueryChainExt& ext, vtr::QueryChainSync& sync,
             const vtr::Container& other) {
    vtr::Filter constraints;
    // An empty delegate pointer shared by the four joins below. Its type comes from QueryChain, so
    // that alias has to be public.
    const vtr::QueryChain::JoinDelegatePtr none;
    use(chain.getQueryResult());
    use(chain.join(other, kText, kText, none));
    use(chain.join(other, kText, kText, constraints, none));
    // The fourth argument is a container here and a filter in the line above; its type alone picks
    // the overload.
    use(chain.join(other, kText, kText, other, none));
    use(chain.join(other, kText, kText, constraints, other, none));
    use(ext.join(other, kText, kText));
    use(ext.join(other, kText, kText, constraints));
    use(ext.join(other, kText, kText, other));
    use(ext.join(other, kText, kText, constraints, other));
    use(sync.getQueryResult());
    use(sync.join(other, kText, kText));
    use(sync.join(other, kText, kText, constraints));
    use(sync.join(other, kText, kText, other));
    use(sync.join(other, kText, kText, constraints, other));
}

void result(const vtr::QueryResult& r) {
    use(r.itemsLoaded());
    use(r.totalCount());
    use(r.objectsLoaded());
    use(r.containersLoaded());
    use(r.containsItem(1));
    // Sends each listed item through item(), so a query result is checked down to the getters of
    // its elements. managers() and Joined both reach this function.
    for (const vtr::Item& listed : r.getItemsSnapshot()) item(listed);
    std::cout << r << "\n";
}

void filter(vtr::Filter& f) {
    // Each setter must return something that offers the next one, so a setter changed to return
    // nothing breaks the chain. The getters below then read f itself, not the value the chain
    // returned.
    f.setDataType(vtr::ItemType::Container)
        .setQuery(kText)
        .setAscending(false)
        .setDeleted(true)
        .setContainerFirst(true)
        .setOffset(1)
        .setCount(2)
        .setByPassCache(true)
        .setItemOrder(vtr::FilterOrder::Updated);
    use(f.getDataType());
    use(f.getQuery());
    use(f.getAscending());
    use(f.getDeleted());
    use(f.getContainerFirst());
    use(f.isJoinedResult());
    use(f.getOffset());
    use(f.getCount());
    use(f.getByPassCache());
    use(f.getItemOrder());
    use(f.container());
    std::cout << f << "\n";
}

void group(vtr::Group& g) {
    using G = vtr::Group;
    const auto visibility = vtr::Visibility::Private;
    G::CreateGroupError createError;
    G::JoinError joinError;
    G::LeaveError leaveError;
    G::RemoveError removeError;
    G::RenameError renameError;
    // Serves listMembers() and listBannedMembers() alike; the two listings share an error type
    // though their delegate pointers have different names.
    G::ListMembersError membersError;
    G::ListRolesError rolesError;
    G::CreateRoleError createRoleError;
    G::RemoveRoleError removeRoleError;
    use(g.name());
    use(g.id());
    use(g.parentId());
    use(g.groupContainer());
    use(g.getVisibility());
    use(g.joined());
    // Reads a field of each request, so the element type must be complete and not merely the list
    // that holds it.
    for (const vtr::Request& request : g.requests()) use(request.alias);
    use(g.createGroup(kText, kText, visibility, G::CreateGroupDelegatePtr()));
    use(g.createGroup(kText, kText, visibility));
    use(g.createGroup(kText, kText, visibility, createError));
    g.join(kText, visibility, kText, G::JoinDelegatePtr());
    use(g.join(kText, visibility, kText));
    use(g.join(kText, visibility, kText, joinError));
    g.leave(G::LeaveDelegatePtr());
    use(g.leave().name);
    use(g.leave(leaveError));
    g.remove(G::RemoveDelegatePtr());
    use(g.remove().name);
    use(g.remove(removeError));
    g.rename(kText, G::RenameDelegatePtr());
    // The success value holds a group handle, whose name() is called next, so the nested type has
    // to be usable too.
    const vtr::delegate::group::RenameSuccess renamed = g.rename(kText);
    use(renamed.group.name());
    use(g.rename(kText, renameError));
    g.listMembers(G::ListMembersDelegatePtr());
    use(g.listMembers());
    use(g.listMembers(membersError));
    g.listBannedMembers(G::ListBannedMembersDelegatePtr());
    use(g.listBannedMembers());
    use(g.listBannedMembers(membersError));
    g.listRoles(G::ListRolesDelegatePtr());
    use(g.listRoles());
    use(g.listRoles(rolesError));
    g.createRole(kText, G::CreateRoleDelegatePtr());
    use(g.createRole(kText));
    use(g.createRole(kText, createRoleError));
    g.removeRole(1, G::RemoveRoleDelegatePtr());
    use(g.removeRole(1));
    use(g.removeRole(1, removeRoleError));
}

void member(vtr::Member& m) {
    using M = vtr::Member;
    M::KickError kickError;
    M::BanError banError;
    M::UnBanError unBanError;
    use(m.memberId());
    use(m.name());
    use(m.visibility());
    use(m.groupId());
    // use() takes the ban information whole, so its type must be defined in the headers even
    // though no field is read.
    use(m.getMemberBanInfo());
    m.kick(kText, M::KickDelegatePtr());
    use(m.kick(kText).name);
    use(m.kick(kText, kickError));
    m.ban(kText, M::BanDelegatePtr());
    use(m.ban(kText).id);
    use(m.ban(kText, banError));
    m.unBan(M::UnBanDelegatePtr());
    use(m.unBan().name);
    use(m.unBan(unBanError));
}

// Reached only from main(). It is in turn the only caller of member(), so a member's calls are
// checked through the members of a role.
void role(vtr::Role& r) {
    using R = vtr::Role;
    R::ListMembersError membersError;
    R::AddRoleMemberError addError;
    R::RemoveRoleMemberError removeError;
    use(r.id());
    use(r.groupId());
    use(r.name());
    r.listMembers(R::ListMembersDelegatePtr());
    // Binds by non-const reference because member() takes a mutable handle; a list of const
    // elements would not compile here.
    for (vtr::Member& listed : r.listMembers()) member(listed);
    use(r.listMembers(membersError));
    r.addRoleMember(1, R::AddRoleMemberDelegatePtr());
    use(r.addRoleMember(1));
    use(r.addRoleMember(1, addError));
    r.removeRoleMember(1, R::RemoveRoleMemberDelegatePtr());
    use(r.removeRoleMember(1));
    use(r.removeRoleMember(1, removeError));
}

void managers(vtr::GroupManager& groups, vtr::ShareManager& shares,
              vtr::PublishManager& publications, vtr::SubscribeManager& subscriptions) {
    vtr::GroupManager::ListGroupsError listError;
    vtr::GroupManager::SearchGroupsError searchError;
    vtr::GroupFilter groupFilter;
    // The chain needs each of these setters to return the filter in some form; setDeleted() is
    // called on its own after it.
    groupFilter.setQuery(kText).setFilter(kText).setOffset(1).setCount(2).setAscending(true);
    groupFilter.setDeleted(false);
    use(groupFilter.getQuery());
    use(groupFilter.getAscending());
    use(groupFilter.getDeleted());
    use(groupFilter.getOffset());
    use(groupFilter.getCount());
    groups.listGroups(vtr::GroupManager::ListGroupsDelegatePtr());
    // As with role members, the listed groups must be mutable, since group() renames, joins and
    // removes through the handle.
    for (vtr::Group& listed : groups.listGroups()) group(listed);
    use(groups.listGroups(listError));
    groups.searchGroups(groupFilter, vtr::GroupManager::SearchGroupsDelegatePtr(), 0);
    // Held as const, so the accessors below must be const. The capital G in GroupsLoaded() is the
    // public spelling.
    const vtr::GroupQueryResult found = groups.searchGroups(groupFilter, 0);
    use(found.GroupsLoaded());
    use(found.totalCount());
    use(found.containsGroup(1));
    use(found.filter());
    use(found.getGroupsSnapshot());
    std::cout << found << "\n";
    use(groups.searchGroups(groupFilter, 0, searchError));
    use(groups.getTenantId());

    vtr::ShareManager::ListSharesError sharesError;
    shares.listAvailableShares(vtr::ShareManager::ListSharesDelegatePtr());
    // Share listings and subscriptions return the same result type as a container query, which
    // lets result() check all of them.
    result(shares.listAvailableShares());
    use(shares.listAvailableShares(sharesError));
    shares.listMyShares(vtr::ShareManager::ListSharesDelegatePtr());
    result(shares.listMyShares());
    use(shares.listMyShares(sharesError));

    for (const vtr::Item& published : publications.getPublished()) item(published);

    vtr::SubscribeManager::GetSubscriptionsError getError;
    vtr::SubscribeManager::SubscribeError subscribeError;
    subscriptions.getSubscriptions(vtr::SubscribeManager::GetSubscriptionsDelegatePtr());
    result(subscriptions.getSubscriptions());
    use(subscriptions.getSubscriptions(getError));
    // The two numbers and four texts repeat the same values, because only their types and
    // positions matter to the build.
    subscriptions.subscribe(1, kText, 1, kText, kText, kText,
                            vtr::SubscribeManager::SubscribeDelegatePtr());
    use(subscriptions.subscribe(1, kText, 1, kText, kText, kText));
    use(subscriptions.subscribe(1, kText, 1, kText, kText, kText, subscribeError));
}

// Delegates that use what they receive.
struct Listener : vtr::delegate::VantrelListenerDelegate {
    // override ties the signature to the base class, so a changed parameter there fails the build.
    // Only two callbacks are overridden, so any others in the base must have bodies for Listener
    // to be created in failures().
    void onRemoteObjectAdded(vtr::Object&& added) override { use(added.length()); }
    // A removed container arrives as an id and a name, not as a handle like the added object
    // above.
    void onRemoteContainerRemoved(std::uint64_t id, std::string name) override {
        use(id);
        use(name);
    }
};

struct Members : vtr::delegate::ListMembersDelegate {
    void onListMembersSuccess(std::vector<vtr::Member>&& members) override {
        for (vtr::Member& listed : members) use(listed.name());
    }
    void onListMembersError(vtr::delegate::Error&& error, vtr::util::Context&& context) override {
        // Error codes are compared with named constants from ErrorCodes.h, the second of the two
        // headers, as an application would do.
        if (error.errorCode == vtr::errorCodes::kSessionEnded) std::cerr << context.report();
    }
};

struct InMemory : vtr::delegate::DownloadBinaryDelegate {
    // The buffer is handed over by value, so this callback owns it and it is freed on return. The
    // string below is a copy made while the buffer still exists.
    void onDownloadBinarySuccess(vtr::Object&& object, std::unique_ptr<char[]> data,
                                 std::size_t size) override {
        use(object.name());
        use(std::string(data.get(), size));
    }
    void onDownloadBinaryError(vtr::delegate::TransferError&& error,
                               vtr::util::Context&& context) override {
        // A transfer error offers a name beside its code, and it can be streamed together with its
        // context.
        if (error.errorCode == vtr::errorCodes::kPayloadTooLarge) use(error.name);
        std::cerr << error << " " << context << "\n";
    }
};

struct Found : vtr::delegate::SearchGroupsDelegate {
    void onSearchGroupsSuccess(vtr::GroupQueryResult&& found) override {
        for (const vtr::Group& listed : found.getGroupsSnapshot()) use(listed.name());
    }
    // The context parameter has no name because it is not used, yet it must stay in the signature
    // for override to match.
    void onSearchGroupsError(vtr::delegate::Error&& error, vtr::util::Context&&) override {
        use(error.errorCode == vtr::errorCodes::kRefused);
    }
};

// Besides its check in failures(), this type gives main() the delegate that selects the joinable
// query.
struct Joined : vtr::delegate::QueryJoinDelegate {
    void onQueryJoinSuccess(vtr::QueryResult&& joined) override { result(joined); }
    void onQueryJoinError(vtr::delegate::QueryError&& error, vtr::util::Context&&) override {
        // The filter is read only after hasFilter() confirms that there is one.
        if (error.hasFilter()) use(error.getFilter());
    }
};

void failures() {
    try {
        // The returned session is dropped, since this call is here for what the handlers below
        // need.
        vtr::Vantrel::logIn(kText, kText, kText);
    } catch (const vtr::delegate::LogInDelegate::Exception& e) {
        // The error is reached through two levels, errorInfo and then error, so both types must be
        // complete in the headers.
        use(e.errorInfo.error.errorCode == vtr::errorCodes::kNoAnswer);
        use(e.typeAsString());
        use(std::string(e.what()));
    } catch (const vtr::QueryChain::Exception& e) {
        use(std::string(e.what()));
    }
    // make_shared has to instantiate the class, so a new pure virtual function in a delegate's
    // base fails on that delegate's line.
    use(std::make_shared<Listener>());
    use(std::make_shared<Members>());
    use(std::make_shared<InMemory>());
    use(std::make_shared<Found>());
    use(std::make_shared<Joined>());
    // The sum has no meaning as a number. It names nine constants in one expression and needs each
    // to be usable in arithmetic.
    use(vtr::errorCodes::kInvalidKey + vtr::errorCodes::kRootMoveRefused +
        vtr::errorCodes::kRootRemoveRefused + vtr::errorCodes::kRootRenameRefused +
        vtr::errorCodes::kPathNotFound + vtr::errorCodes::kContainerFailed +
        vtr::errorCodes::kTransferFailed + vtr::errorCodes::kNotInCache +
        vtr::errorCodes::kTransportFailure);
}

}  // namespace every_call

// Reached only when asked to run, which the package test never does: the program is built to
// prove that it builds.
int main(int argc, char** argv) {
    // argc is tested first, so argv[1] is read only when present. The choice depends on a run-time
    // argument, so the compiler cannot discard the code below as unreachable, and the symbols it
    // uses must still resolve at link time.
    if (argc < 2 || std::string(argv[1]) != "--run-against-nothing") return 0;
    // Built from a tag instead of a login, so the program needs no account before the calls below.
    vtr::Vantrel session{vtr::DefaultCtor{}};
    every_call::session(session);
    vtr::Account account = session.account();
    every_call::account(account);
    vtr::Container root = account.rootContainer();
    // Passes a container where an item is expected, which checks the conversion to the base
    // handle.
    every_call::item(root);
    every_call::container(root);
    vtr::Object object{vtr::DefaultCtor{}};
    every_call::object(object);
    vtr::Publish publish = object.getPublished();
    vtr::Subscribe subscribe = object.getSubscribe();
    every_call::publication(publish, subscribe);
    // The three declarations pair each kind of query with its chain: a plain delegate gives
    // QueryChain, a join delegate gives QueryChainExt, and no delegate gives QueryChainSync. The
    // written types make a changed pairing fail the build.
    vtr::QueryChain chain = root.query(vtr::Container::QueryDelegatePtr());
    vtr::QueryChainExt ext = root.query(std::make_shared<every_call::Joined>());
    vtr::QueryChainSync sync = root.query();
    every_call::queries(chain, ext, sync, root);
    vtr::Filter filter;
    // The qualifier is needed: main() is outside the namespace, and the local variable of the same
    // name would hide the function.
    every_call::filter(filter);
    vtr::GroupManager groups = session.groupManager();
    vtr::ShareManager shares = session.shareManager();
    vtr::PublishManager publications = session.publishManager();
    vtr::SubscribeManager subscriptions = session.subscribeManager();
    every_call::managers(groups, shares, publications, subscriptions);
    for (vtr::Role& listed : groups.listGroups().front().listRoles()) every_call::role(listed);
    // Comes last and covers what the handles above do not: the exception types, the delegates and
    // the remaining error codes.
    every_call::failures();
    return 0;
}
