/*
 * Implements the container handle by turning its public operations into calls on a shared Impl,
 * tagged with a string that spells the overload's signature. An operation typically has three
 * forms: one takes a delegate, one passes a null error pointer and unwraps the result with
 * value(), and one passes the address of the caller's error object. The asynchronous lookups fetch
 * the internal container, then give startQuery or startSearch a failure description, the
 * signature, the delegate and a callable that begins the work. The blocking path and search
 * lookups run those same methods through runSync.
 */
#include "vtr/Container.h"

#include <ostream>
#include <utility>

#include "internal/model/Container.h"
#include "internal/model/Filter.h"
#include "internal/queries/QueryChain.h"
#include "internal/queries/QueryResult.h"
#include "internal/session/Vantrel.h"
#include "vtr/ContainerImpl.h"
#include "vtr/QuerySync.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/QueryStart.h"
#include "vtr/detail/RunSync.h"

namespace vtr {

namespace {

// The lookups, numbered as they are declared.
constexpr const char* kLookup[17] = {
    "vtr::QueryChain vtr::Container::query(vtr::Container::QueryDelegatePtr)",
    "vtr::QueryChainExt vtr::Container::query(vtr::delegate::QueryJoinDelegatePtr)",
    "vtr::QueryChainSync vtr::Container::query()",
    "vtr::QueryChainSync vtr::Container::query(vtr::Container::QueryJoinError&)",
    "vtr::QueryChain vtr::Container::query(vtr::Filter, vtr::Container::QueryDelegatePtr)",
    "vtr::QueryChainExt vtr::Container::query(vtr::Filter, vtr::delegate::QueryJoinDelegatePtr)",
    "vtr::QueryChainSync vtr::Container::query(vtr::Filter)",
    "vtr::QueryChainSync vtr::Container::query(vtr::Filter, vtr::Container::QueryJoinError&)",
    "vtr::QueryChain vtr::Container::queryWithPath(std::string, vtr::delegate::QueryDelegatePtr)",
    "vtr::QueryResult vtr::Container::queryWithPath(std::string)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Container::queryWithPath(std::string, "
    "vtr::Container::QueryError&)",
    "vtr::QueryResult vtr::Container::search(std::string, vtr::Container::QueryDelegatePtr)",
    "vtr::QueryResult vtr::Container::search(std::string)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Container::search(std::string, "
    "vtr::Container::QueryError&)",
    "vtr::QueryResult vtr::Container::search(vtr::Filter, vtr::Container::QueryDelegatePtr)",
    "vtr::delegate::QueryDelegate::Success vtr::Container::search(vtr::Filter)",
    "vtr::util::Optional<vtr::QueryResult> vtr::Container::search(vtr::Filter, "
    "vtr::Container::SearchError&)",
};

// Access lists and shares, numbered as they are declared.
constexpr const char* kSharing[12] = {
    "void vtr::Container::setAcl(vtr::AclMap, vtr::Container::SetAclDelegatePtr)",
    "vtr::delegate::AclDelegate::Success vtr::Container::setAcl(vtr::AclMap)",
    "vtr::util::Optional<vtr::AclMap> vtr::Container::setAcl(vtr::AclMap, "
    "vtr::Container::SetAclError&)",
    "void vtr::Container::getAcl(vtr::Container::GetAclDelegatePtr)",
    "vtr::delegate::AclDelegate::Success vtr::Container::getAcl()",
    "vtr::util::Optional<vtr::AclMap> vtr::Container::getAcl(vtr::Container::GetAclError&)",
    "void vtr::Container::share(vtr::UserId, std::string, vtr::Container::ShareDelegatePtr)",
    "vtr::delegate::ShareDelegate::Success vtr::Container::share(vtr::UserId, std::string)",
    "vtr::util::Optional<vtr::delegate::ShareSuccess> vtr::Container::share(vtr::UserId, "
    "std::string, vtr::Container::ShareError&)",
    "void vtr::Container::unShare(vtr::ShareId, vtr::Container::UnShareDelegatePtr)",
    "vtr::delegate::UnShareDelegate::Success vtr::Container::unShare(vtr::ShareId)",
    "vtr::util::Optional<vtr::delegate::UnShareSuccess> vtr::Container::unShare(vtr::ShareId, "
    "vtr::Container::UnShareError&)",
};

// Publishing, numbered as declared.
constexpr const char* kPublishing[9] = {
    "void vtr::Container::publish(vtr::PublishAccess, vtr::PublishVisibility, std::string, "
    "std::string, vtr::Container::PublishDelegatePtr)",
    "vtr::delegate::PublishSuccess vtr::Container::publish(vtr::PublishAccess, "
    "vtr::PublishVisibility, std::string, std::string)",
    "vtr::util::Optional<vtr::delegate::PublishSuccess> vtr::Container::publish("
    "vtr::PublishAccess, vtr::PublishVisibility, std::string, std::string, "
    "vtr::Container::PublishError&)",
    "void vtr::Container::unPublish(vtr::Container::UnPublishDelegatePtr)",
    "vtr::delegate::UnPublishSuccess vtr::Container::unPublish()",
    "vtr::util::Optional<vtr::delegate::UnPublishSuccess> vtr::Container::unPublish("
    "vtr::Container::UnPublishError&)",
    "void vtr::Container::unSubscribe(vtr::Container::UnSubscribeDelegatePtr)",
    "vtr::delegate::UnSubscribeSuccess vtr::Container::unSubscribe()",
    "vtr::util::Optional<vtr::delegate::UnSubscribeSuccess> vtr::Container::unSubscribe("
    "vtr::Container::UnSubscribeError&)",
};

// Uploads by where their content comes from; creation, uploads and changes by form.
enum UploadSource { kPath, kNameAndPath, kMemory };

// Entries follow the order kAsync, kThrowing, kErrorReturning, because the createContainer
// overloads pick their text with those constants. The compiler can't compare the text with the
// declarations, so a changed signature has to be edited here by hand. A comma lost between two
// entries would join them into one string and leave a null pointer at the end.
constexpr const char* kCreateContainer[3] = {
    "vtr::Container vtr::Container::createContainer(const string&, "
    "vtr::Container::CreateContainerDelegatePtr)",
    "vtr::delegate::CreateContainerDelegate::Success vtr::Container::createContainer(const "
    "string&)",
    "vtr::util::Optional<vtr::Container> vtr::Container::createContainer(const string&, "
    "vtr::Container::CreateContainerError&)",
};
constexpr const char* kCreateObject[3] = {
    "vtr::Object vtr::Container::createObject(std::string, vtr::KeyValues, "
    "vtr::Container::CreateObjectDelegatePtr)",
    "vtr::Object vtr::Container::createObject(std::string, vtr::KeyValues)",
    "vtr::util::Optional<vtr::Object> vtr::Container::createObject(std::string, vtr::KeyValues, "
    "vtr::Container::CreateObjectError&)",
};
// The overload without KeyValues has only the delegate form, so it needs a single string instead
// of a row of three.
constexpr const char* kCreateObjectWithoutKeyValues =
    "vtr::Object vtr::Container::createObject(std::string, "
    "vtr::Container::CreateObjectDelegatePtr)";
// Rows are indexed by UploadSource and columns by form: delegate, throwing, throwing with
// progress, error-returning, error-returning with progress. For example,
// kUpload[kMemory][kThrowingProgress] takes row 2, since kMemory is the third enumerator, and has
// to land on column 2, the memory signature that ends in ProgressEventFn and has no UploadError.
// Reordering UploadSource means reordering the rows too.
constexpr const char* kUpload[3][5] = {
    {"vtr::Object vtr::Container::upload(const string&, vtr::Container::UploadDelegatePtr)",
     "vtr::Object vtr::Container::upload(const string&)",
     "vtr::Object vtr::Container::upload(const string&, vtr::delegate::ProgressEventFn&&)",
     "vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, "
     "vtr::Container::UploadError&)",
     "vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, "
     "vtr::delegate::ProgressEventFn&&, vtr::Container::UploadError&)"},
    {"vtr::Object vtr::Container::upload(const string&, const string&, "
     "vtr::Container::UploadDelegatePtr)",
     "vtr::Object vtr::Container::upload(const string&, const string&)",
     "vtr::Object vtr::Container::upload(const string&, const string&, "
     "vtr::delegate::ProgressEventFn&&)",
     "vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, const string&, "
     "vtr::Container::UploadError&)",
     "vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, const string&, "
     "vtr::delegate::ProgressEventFn&&, vtr::Container::UploadError&)"},
    {"vtr::Object vtr::Container::upload(const string&, uint64_t, const char*, "
     "vtr::Container::UploadDelegatePtr)",
     "vtr::Object vtr::Container::upload(const string&, uint64_t, const char*)",
     "vtr::Object vtr::Container::upload(const string&, uint64_t, const char*, "
     "vtr::delegate::ProgressEventFn&&)",
     "vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, uint64_t, const "
     "char*, vtr::Container::UploadError&)",
     "vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, uint64_t, const "
     "char*, vtr::delegate::ProgressEventFn&&, vtr::Container::UploadError&)"},
};
constexpr const char* kMove[3] = {
    "void vtr::Container::move(vtr::ContainerId, vtr::Container::MoveDelegatePtr)",
    "vtr::delegate::container::MoveDelegate::Success vtr::Container::move(vtr::ContainerId)",
    "vtr::util::Optional<vtr::Container> vtr::Container::move(vtr::ContainerId, "
    "vtr::Container::MoveError&)",
};
constexpr const char* kRename[3] = {
    "void vtr::Container::rename(const string&, vtr::Container::RenameDelegatePtr)",
    "vtr::delegate::container::RenameDelegate::Success vtr::Container::rename(const string&)",
    "vtr::util::Optional<vtr::Container> vtr::Container::rename(const string&, "
    "vtr::Container::RenameError&)",
};
constexpr const char* kRemove[3] = {
    "void vtr::Container::remove(vtr::Container::RemoveDelegatePtr)",
    "vtr::delegate::container::RemoveSuccess vtr::Container::remove()",
    "vtr::util::Optional<vtr::delegate::container::RemoveSuccess> "
    "vtr::Container::remove(vtr::Container::RemoveError&)",
};

}  // namespace

Container::Impl::~Impl() = default;

// The constructor hands the peer over as a VTN::Item, so container-only calls such as
// queryWithPath need this cast first. The shared pointer it returns keeps the internal container
// alive while the caller works with it.
std::shared_ptr<VTN::Container> Container::Impl::getVtnContainerPeerPtr() const {
    return VTN::Vantrel::castContainer(peerPtr());
}

// Gives the failure descriptions an owning reference, so nameId() can still be read if the handle
// has gone by the time the text is written. It works only for an Impl owned by a shared_ptr, which
// the Container constructor ensures with make_shared. The cast is needed because shared_from_this
// yields the base class's pointer type.
std::shared_ptr<const Container::Impl> Container::Impl::self() const {
    return std::static_pointer_cast<const Impl>(shared_from_this());
}

// The delegate's type selects the return type: a QueryDelegatePtr gives a QueryChain and a
// QueryJoinDelegatePtr a QueryChainExt, as the instantiations below spell out. The work is passed
// as a callable because startQuery supplies the adapter that peer->query receives in place of the
// caller's delegate.
template <typename DelegatePtr>
typename QueryAsyncRetType<DelegatePtr, false>::Type Container::Impl::queryAsync(
    DelegatePtr delegate, const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startQuery(
        [self = self(), peer](std::ostream& out) {
            // The text is built when this callable runs, so it shows the nameId() of that moment,
            // and no formatting is done if it is never called.
            out << "Failed to query container '" << self->nameId() << '\'';
        },
        fnName, std::move(delegate), [&](auto adapter) { return peer->query(std::move(adapter)); });
}

// Same flow as the unfiltered version, with the filter added to the failure text and to the peer
// call. The filter is captured by value for the description, which may outlive this call, but by
// reference in the starting callable, which therefore must run before this method returns.
template <typename DelegatePtr>
typename QueryAsyncRetType<DelegatePtr, false>::Type Container::Impl::queryAsync(
    Filter filter, DelegatePtr delegate, const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startQuery(
        [self = self(), filter](std::ostream& out) {
            out << "Failed to query container '" << self->nameId() << "', filter=" << filter;
        },
        fnName, std::move(delegate),
        [&](auto adapter) { return peer->query(*filter.getVtnPeer(), std::move(adapter)); },
        detail::uncarriedText({{"filter.query", filter.getQuery()}}));
}

// The template bodies are in this source file, so other files can link only against the versions
// instantiated here. A new delegate type needs its own pair of lines, one without and one with a
// Filter, and the return type written must be the one QueryAsyncRetType gives for it.
template QueryChain Container::Impl::queryAsync(delegate::QueryDelegatePtr, const char*);
template QueryChainExt Container::Impl::queryAsync(delegate::QueryJoinDelegatePtr, const char*);
template QueryChain Container::Impl::queryAsync(Filter, delegate::QueryDelegatePtr, const char*);
template QueryChainExt Container::Impl::queryAsync(Filter, delegate::QueryJoinDelegatePtr,
                                                   const char*);

// relativePath is used three times: copied into the description, passed to uncarriedText, and
// finally moved into the peer call. The first two happen while startQuery's arguments are
// evaluated, before its body can invoke the starting callable, so they see the full string.
QueryChain Container::Impl::queryWithPathAsync(std::string relativePath,
                                               delegate::QueryDelegatePtr delegate,
                                               const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startQuery(
        [self = self(), relativePath](std::ostream& out) {
            out << "Failed to query container '" << self->nameId() << "', relativePath=\""
                << relativePath << '"';
        },
        fnName, std::move(delegate), [&](auto adapter) {
            // Moves from the method's own parameter through a reference capture, so this callable
            // may run only once; a second run would pass on a moved-from string.
            return peer->queryWithPath(std::move(relativePath), std::move(adapter));
        },
        detail::uncarriedText({{"relativePath", relativePath}}));
}

// Goes through startSearch, which yields a QueryResult directly instead of a query chain. tags
// follows the same order as relativePath above: it is copied for the failure text before the
// starting callable moves the string away.
QueryResult Container::Impl::searchAsync(std::string tags, delegate::QueryDelegatePtr delegate,
                                         const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startSearch(
        [self = self(), tags](std::ostream& out) {
            out << "Failed to search tags=\"" << tags << "\" in container '" << self->nameId()
                << '\'';
        },
        fnName, std::move(delegate),
        [&](auto adapter) { return peer->search(std::move(tags), std::move(adapter)); },
        detail::uncarriedText({{"tags", tags}}));
}

// Unlike tags, the filter is not moved from: the peer call dereferences getVtnPeer(), so the
// starting callable leaves the filter parameter itself in place.
QueryResult Container::Impl::searchAsync(Filter filter, delegate::QueryDelegatePtr delegate,
                                         const char* fnName) {
    std::shared_ptr<VTN::Container> peer = getVtnContainerPeerPtr();
    return detail::startSearch(
        [self = self(), filter](std::ostream& out) {
            out << "Failed to search filter=\"" << filter << "\" in container '"
                << self->nameId() << '\'';
        },
        fnName, std::move(delegate),
        [&](auto adapter) { return peer->search(*filter.getVtnPeer(), std::move(adapter)); },
        detail::uncarriedText({{"filter.query", filter.getQuery()}}));
}

// Blocking form built on the asynchronous one: runSync supplies a waiting delegate, which goes to
// queryWithPathAsync in place of a caller's own. The QueryResult returned there is dropped; the
// value handed back is the one from runSync. A null error marks the throwing form, whose caller
// unwraps the Optional at once, so runSync must not return an empty one in that case.
util::Optional<QueryResult> Container::Impl::queryWithPathSync(std::string relativePath,
                                                               QueryError* error,
                                                               const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        queryWithPathAsync(std::move(relativePath), std::move(waiting), fnName);
    });
}

util::Optional<QueryResult> Container::Impl::searchSync(std::string tags, QueryError* error,
                                                        const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        // fnName is passed on unchanged, so startSearch receives the signature of the blocking
        // overload that was called, not that of the delegate overload.
        searchAsync(std::move(tags), std::move(waiting), fnName);
    });
}

util::Optional<QueryResult> Container::Impl::searchSync(Filter filter, QueryError* error,
                                                        const char* fnName) {
    return detail::runSync<delegate::QueryDelegate>(error, [&](auto waiting) {
        searchAsync(std::move(filter), std::move(waiting), fnName);
    });
}

Container::Container(DefaultCtor) : Item(DefaultCtor{}) {}

// Two conversions happen here: the container pointer is widened to VTN::Item for Impl's
// constructor, and the new Impl is widened to Item::Impl for the base class.
// getVtnContainerPeerPtr and getImpl undo them later. Creating the Impl with make_shared is also
// what lets self() work.
Container::Container(std::shared_ptr<VTN::Container> container)
    : Item(std::static_pointer_cast<Item::Impl>(
          std::make_shared<Impl>(std::shared_ptr<VTN::Item>(std::move(container))))) {}

// Returns a mutable Impl from a const handle, so a const Container protects the handle and not the
// state behind it. The reference does not keep the Impl alive; the methods here use it within a
// single call.
Container::Impl& Container::getImpl() const { return castImpl<Impl>(); }

std::shared_ptr<VTN::Container> Container::getVtnPeerPtr() const {
    return getImpl().getVtnContainerPeerPtr();
}

// The kLookup positions are written as bare numbers, so adding an entry anywhere but at the end
// shifts the later ones, and the calls that use them must change too. The entries are string
// literals, so the pointer passed on stays valid even for work that outlives this call.
QueryChain Container::query(QueryDelegatePtr d) {
    return getImpl().queryAsync(std::move(d), kLookup[0]);
}

QueryChainExt Container::query(delegate::QueryJoinDelegatePtr d) {
    return getImpl().queryAsync(std::move(d), kLookup[1]);
}

// The blocking queries go through querySync, which takes the Impl itself. Its result is returned
// as it is, with no value() call, because a QueryChainSync and not an Optional comes back even in
// the form that takes an error object.
QueryChainSync Container::query() { return querySync(getImpl(), nullptr, kLookup[2]); }

QueryChainSync Container::query(QueryJoinError& error) {
    return querySync(getImpl(), &error, kLookup[3]);
}

QueryChain Container::query(Filter f, QueryDelegatePtr d) {
    return getImpl().queryAsync(std::move(f), std::move(d), kLookup[4]);
}

QueryChainExt Container::query(Filter f, delegate::QueryJoinDelegatePtr d) {
    return getImpl().queryAsync(std::move(f), std::move(d), kLookup[5]);
}

QueryChainSync Container::query(Filter f) {
    return querySync(getImpl(), nullptr, kLookup[6], std::move(f));
}

QueryChainSync Container::query(Filter f, QueryJoinError& error) {
    return querySync(getImpl(), &error, kLookup[7], std::move(f));
}

QueryChain Container::queryWithPath(std::string path, delegate::QueryDelegatePtr d) {
    return getImpl().queryWithPathAsync(std::move(path), std::move(d), kLookup[8]);
}

QueryResult Container::queryWithPath(std::string path) {
    return getImpl().queryWithPathSync(std::move(path), nullptr, kLookup[9]).value();
}

util::Optional<QueryResult> Container::queryWithPath(std::string path, QueryError& error) {
    return getImpl().queryWithPathSync(std::move(path), &error, kLookup[10]);
}

QueryResult Container::search(std::string tags, QueryDelegatePtr d) {
    return getImpl().searchAsync(std::move(tags), std::move(d), kLookup[11]);
}

QueryResult Container::search(std::string tags) {
    return getImpl().searchSync(std::move(tags), nullptr, kLookup[12]).value();
}

util::Optional<QueryResult> Container::search(std::string tags, QueryError& error) {
    return getImpl().searchSync(std::move(tags), &error, kLookup[13]);
}

QueryResult Container::search(Filter f, QueryDelegatePtr d) {
    return getImpl().searchAsync(std::move(f), std::move(d), kLookup[14]);
}

delegate::QueryDelegate::Success Container::search(Filter f) {
    return getImpl().searchSync(std::move(f), nullptr, kLookup[15]).value();
}

// searchSync expects a QueryError pointer, so this compiles only while a SearchError pointer
// converts to one.
util::Optional<QueryResult> Container::search(Filter f, SearchError& error) {
    return getImpl().searchSync(std::move(f), &error, kLookup[16]);
}

// In kSharing each operation has three entries in a row, ordered delegate, throwing,
// error-returning: setAcl uses 0 to 2, getAcl 3 to 5, share 6 to 8 and unShare 9 to 11. The
// throwing unShare is thus 3 * 3 + 1 = 10.
void Container::setAcl(AclMap acl, SetAclDelegatePtr d) {
    getImpl().setAclAsync(std::move(acl), std::move(d), kSharing[0]);
}

delegate::AclDelegate::Success Container::setAcl(AclMap acl) {
    return getImpl().setAclSync(std::move(acl), nullptr, kSharing[1]).value();
}

util::Optional<AclMap> Container::setAcl(AclMap acl, SetAclError& error) {
    return getImpl().setAclSync(std::move(acl), &error, kSharing[2]);
}

void Container::getAcl(GetAclDelegatePtr d) { getImpl().getAclAsync(std::move(d), kSharing[3]); }

delegate::AclDelegate::Success Container::getAcl() {
    return getImpl().getAclSync(nullptr, kSharing[4]).value();
}

util::Optional<AclMap> Container::getAcl(GetAclError& error) {
    return getImpl().getAclSync(&error, kSharing[5]);
}

void Container::share(UserId u, std::string text, ShareDelegatePtr d) {
    getImpl().shareAsync(u, std::move(text), std::move(d), kSharing[6]);
}

delegate::ShareDelegate::Success Container::share(UserId u, std::string text) {
    return getImpl().shareSync(u, std::move(text), nullptr, kSharing[7]).value();
}

util::Optional<delegate::ShareSuccess> Container::share(UserId u, std::string text,
                                                        ShareError& error) {
    return getImpl().shareSync(u, std::move(text), &error, kSharing[8]);
}

void Container::unShare(ShareId s, UnShareDelegatePtr d) {
    getImpl().unShareAsync(s, std::move(d), kSharing[9]);
}

delegate::UnShareDelegate::Success Container::unShare(ShareId s) {
    return getImpl().unShareSync(s, nullptr, kSharing[10]).value();
}

util::Optional<delegate::UnShareSuccess> Container::unShare(ShareId s, UnShareError& error) {
    return getImpl().unShareSync(s, &error, kSharing[11]);
}

// text and password are both std::string and sit side by side, so the compiler would accept them
// swapped; all three publish forms must pass them in this order. kPublishing also works in groups
// of three: publish starts at 0, unPublish at 3 and unSubscribe at 6.
void Container::publish(PublishAccess a, PublishVisibility v, std::string text,
                        std::string password, PublishDelegatePtr d) {
    getImpl().publishAsync(a, v, std::move(text), std::move(password), std::move(d),
                           kPublishing[0]);
}

delegate::PublishSuccess Container::publish(PublishAccess a, PublishVisibility v,
                                            std::string text, std::string password) {
    return getImpl()
        .publishSync(a, v, std::move(text), std::move(password), nullptr, kPublishing[1])
        .value();
}

util::Optional<delegate::PublishSuccess> Container::publish(PublishAccess a, PublishVisibility v,
                                                            std::string text,
                                                            std::string password,
                                                            PublishError& error) {
    return getImpl().publishSync(a, v, std::move(text), std::move(password), &error,
                                 kPublishing[2]);
}

void Container::unPublish(UnPublishDelegatePtr d) {
    getImpl().unPublishAsync(std::move(d), kPublishing[3]);
}

delegate::UnPublishSuccess Container::unPublish() {
    return getImpl().unPublishSync(nullptr, kPublishing[4]).value();
}

util::Optional<delegate::UnPublishSuccess> Container::unPublish(UnPublishError& error) {
    return getImpl().unPublishSync(&error, kPublishing[5]);
}

void Container::unSubscribe(UnSubscribeDelegatePtr d) {
    getImpl().unSubscribeAsync(std::move(d), kPublishing[6]);
}

delegate::UnSubscribeSuccess Container::unSubscribe() {
    return getImpl().unSubscribeSync(nullptr, kPublishing[7]).value();
}

// Index 8 is the last entry of kPublishing, 2 * 3 + 2, so strings for a further operation would
// start at 9 and the array bound would have to grow.
util::Optional<delegate::UnSubscribeSuccess> Container::unSubscribe(UnSubscribeError& error) {
    return getImpl().unSubscribeSync(&error, kPublishing[8]);
}

// --- Creation, uploads, move, rename and removal ---

Container Container::createContainer(const std::string& n, CreateContainerDelegatePtr d) {
    // createContainerAsync returns a Container as well as taking the delegate, so the caller gets
    // a handle from the call itself, whereas the delegate forms of move and rename return nothing.
    return getImpl().createContainerAsync(n, std::move(d), kCreateContainer[kAsync]);
}
delegate::CreateContainerDelegate::Success Container::createContainer(const std::string& n) {
    return getImpl().createContainerSync(n, nullptr, kCreateContainer[kThrowing]).value();
}
util::Optional<Container> Container::createContainer(const std::string& n,
                                                      CreateContainerError& e) {
    return getImpl().createContainerSync(n, &e, kCreateContainer[kErrorReturning]);
}

Object Container::createObject(std::string n, KeyValues kv, CreateObjectDelegatePtr d) {
    return getImpl().createObjectAsync(std::move(n), std::move(kv), std::move(d),
                                       kCreateObject[kAsync]);
}
// The empty braces stand for an empty KeyValues, making this equal to the overload above called
// with no pairs. The separate string keeps the signature passed on true to the overload the caller
// used.
Object Container::createObject(std::string n, CreateObjectDelegatePtr d) {
    return getImpl().createObjectAsync(std::move(n), {}, std::move(d),
                                       kCreateObjectWithoutKeyValues);
}
Object Container::createObject(std::string n, KeyValues kv) {
    return getImpl()
        .createObjectSync(std::move(n), std::move(kv), nullptr, kCreateObject[kThrowing])
        .value();
}
util::Optional<Object> Container::createObject(std::string n, KeyValues kv, CreateObjectError& e) {
    return getImpl().createObjectSync(std::move(n), std::move(kv), &e,
                                      kCreateObject[kErrorReturning]);
}

// The leading null pointer stands for the absent name; the overloads that take n pass its address
// instead, so one Impl method serves both.
Object Container::upload(const std::string& p, UploadDelegatePtr d) {
    return getImpl().uploadFileAsync(nullptr, p, std::move(d), kUpload[kPath][kTransferAsync]);
}
// The braces pass an empty progress function, and the null pointer after them selects the throwing
// form. Both are spelled out because uploadFileSync serves four overloads per source.
Object Container::upload(const std::string& p) {
    return getImpl().uploadFileSync(nullptr, p, {}, nullptr, kUpload[kPath][kTransferThrowing])
        .value();
}
Object Container::upload(const std::string& p, delegate::ProgressEventFn&& f) {
    return getImpl()
        .uploadFileSync(nullptr, p, std::move(f), nullptr, kUpload[kPath][kThrowingProgress])
        .value();
}
// Uses kTransferErrorReturning, not kErrorReturning: the latter marks the third entry of a
// three-form table, and the third column of kUpload is the throwing form with progress.
util::Optional<Object> Container::upload(const std::string& p, UploadError& e) {
    return getImpl().uploadFileSync(nullptr, p, {}, &e, kUpload[kPath][kTransferErrorReturning]);
}
util::Optional<Object> Container::upload(const std::string& p, delegate::ProgressEventFn&& f,
                                         UploadError& e) {
    return getImpl().uploadFileSync(nullptr, p, std::move(f), &e,
                                    kUpload[kPath][kErrorReturningProgress]);
}

// The name goes in as a pointer to the caller's string, which is only sure to exist during this
// call. Work that continues after uploadFileAsync returns has to hold its own copy.
Object Container::upload(const std::string& n, const std::string& p, UploadDelegatePtr d) {
    return getImpl().uploadFileAsync(&n, p, std::move(d), kUpload[kNameAndPath][kTransferAsync]);
}
Object Container::upload(const std::string& n, const std::string& p) {
    return getImpl()
        .uploadFileSync(&n, p, {}, nullptr, kUpload[kNameAndPath][kTransferThrowing])
        .value();
}
Object Container::upload(const std::string& n, const std::string& p,
                         delegate::ProgressEventFn&& f) {
    return getImpl()
        .uploadFileSync(&n, p, std::move(f), nullptr, kUpload[kNameAndPath][kThrowingProgress])
        .value();
}
// The eight blocking path uploads all meet in uploadFileSync, told apart by the name pointer, the
// progress function and the error pointer.
util::Optional<Object> Container::upload(const std::string& n, const std::string& p,
                                         UploadError& e) {
    return getImpl().uploadFileSync(&n, p, {}, &e, kUpload[kNameAndPath][kTransferErrorReturning]);
}
util::Optional<Object> Container::upload(const std::string& n, const std::string& p,
                                         delegate::ProgressEventFn&& f, UploadError& e) {
    return getImpl().uploadFileSync(&n, p, std::move(f), &e,
                                    kUpload[kNameAndPath][kErrorReturningProgress]);
}

// The memory source has its own Impl methods, which take n by value or reference and not as a
// nullable pointer. b is passed as it is and nothing is copied at this level, so what it points to
// must stay valid for as long as uploadMemAsync needs it.
Object Container::upload(const std::string& n, std::uint64_t s, const char* b,
                         UploadDelegatePtr d) {
    return getImpl().uploadMemAsync(n, s, b, std::move(d), kUpload[kMemory][kTransferAsync]);
}
Object Container::upload(const std::string& n, std::uint64_t s, const char* b) {
    return getImpl().uploadMemSync(n, s, b, {}, nullptr, kUpload[kMemory][kTransferThrowing])
        .value();
}
Object Container::upload(const std::string& n, std::uint64_t s, const char* b,
                         delegate::ProgressEventFn&& f) {
    return getImpl()
        .uploadMemSync(n, s, b, std::move(f), nullptr, kUpload[kMemory][kThrowingProgress])
        .value();
}
util::Optional<Object> Container::upload(const std::string& n, std::uint64_t s, const char* b,
                                         UploadError& e) {
    return getImpl().uploadMemSync(n, s, b, {}, &e, kUpload[kMemory][kTransferErrorReturning]);
}
util::Optional<Object> Container::upload(const std::string& n, std::uint64_t s, const char* b,
                                         delegate::ProgressEventFn&& f, UploadError& e) {
    return getImpl().uploadMemSync(n, s, b, std::move(f), &e,
                                   kUpload[kMemory][kErrorReturningProgress]);
}

void Container::move(ContainerId to, MoveDelegatePtr d) {
    getImpl().moveAsync(to, std::move(d), kMove[kAsync]);
}
delegate::container::MoveDelegate::Success Container::move(ContainerId to) {
    return getImpl().moveSync(to, nullptr, kMove[kThrowing]).value();
}
// Returns an Optional Container, where the throwing form declares MoveDelegate::Success; both come
// from the same moveSync, so its result must convert to each.
util::Optional<Container> Container::move(ContainerId to, MoveError& e) {
    return getImpl().moveSync(to, &e, kMove[kErrorReturning]);
}

void Container::rename(const std::string& n, RenameDelegatePtr d) {
    getImpl().renameAsync(n, std::move(d), kRename[kAsync]);
}
delegate::container::RenameDelegate::Success Container::rename(const std::string& n) {
    return getImpl().renameSync(n, nullptr, kRename[kThrowing]).value();
}
util::Optional<Container> Container::rename(const std::string& n, RenameError& e) {
    return getImpl().renameSync(n, &e, kRename[kErrorReturning]);
}

// Works on the Impl behind this handle and does not reset the handle itself, which still refers to
// the same Impl after the call.
void Container::remove(RemoveDelegatePtr d) { getImpl().removeAsync(std::move(d), kRemove[kAsync]); }
delegate::container::RemoveSuccess Container::remove() {
    return getImpl().removeSync(nullptr, kRemove[kThrowing]).value();
}
util::Optional<delegate::container::RemoveSuccess> Container::remove(RemoveError& e) {
    return getImpl().removeSync(&e, kRemove[kErrorReturning]);
}

}  // namespace vtr
