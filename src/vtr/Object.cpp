/*
 * Turns the public overloads of an object handle into calls on its implementation. An operation
 * fetches the implementation through getImpl(), picks the asynchronous or the waiting method, and
 * passes its own signature text as the last argument. Waiting overloads come in two kinds: with a
 * null error pointer a failure is thrown and value() unwraps the result, with the caller's error
 * object the Optional is returned as it stands. Accessors take a shorter path and read the
 * internal object through getVtnPeer().
 */
#include "vtr/Object.h"

#include <utility>

#include "internal/model/Object.h"
#include "internal/session/Vantrel.h"
#include "vtr/ObjectImpl.h"
#include "vtr/detail/CallForms.h"
#include "vtr/detail/Preconditions.h"

namespace vtr {

namespace {

// Access lists and shares, numbered as they are declared.
constexpr const char* kObjectSharing[12] = {
    "void vtr::Object::setAcl(vtr::AclMap, vtr::Object::SetAclDelegatePtr)",
    "vtr::AclMap vtr::Object::setAcl(vtr::AclMap)",
    "vtr::util::Optional<vtr::AclMap> vtr::Object::setAcl(vtr::AclMap, "
    "vtr::Object::SetAclError&)",
    "void vtr::Object::getAcl(vtr::Object::GetAclDelegatePtr)",
    "vtr::AclMap vtr::Object::getAcl()",
    "vtr::util::Optional<vtr::AclMap> vtr::Object::getAcl(vtr::Object::GetAclError&)",
    "void vtr::Object::share(vtr::UserId, std::string, vtr::Object::ShareDelegatePtr)",
    "vtr::delegate::ShareSuccess vtr::Object::share(vtr::UserId, std::string)",
    "vtr::util::Optional<vtr::delegate::ShareSuccess> vtr::Object::share(vtr::UserId, "
    "std::string, vtr::Object::ShareError&)",
    "void vtr::Object::unShare(vtr::ShareId, vtr::Object::UnShareDelegatePtr)",
    "vtr::delegate::UnShareSuccess vtr::Object::unShare(vtr::ShareId)",
    "vtr::util::Optional<vtr::delegate::UnShareSuccess> vtr::Object::unShare(vtr::ShareId, "
    "vtr::delegate::UnShareDelegate::ErrorInfo&)",
};

// Publishing, numbered as declared.
constexpr const char* kObjectPublishing[5] = {
    "void vtr::Object::publish(vtr::PublishAccess, vtr::PublishVisibility, std::string, "
    "std::string, vtr::Object::PublishDelegatePtr)",
    "vtr::delegate::PublishSuccess vtr::Object::publish(vtr::PublishAccess, "
    "vtr::PublishVisibility, std::string, std::string)",
    "vtr::util::Optional<vtr::delegate::PublishSuccess> vtr::Object::publish("
    "vtr::PublishAccess, vtr::PublishVisibility, std::string, std::string, "
    "vtr::Object::PublishError&)",
    "void vtr::Object::unPublish(vtr::Object::UnPublishDelegatePtr)",
    "void vtr::Object::unSubscribe(vtr::Object::UnSubscribeDelegatePtr)",
};


// Without key values first, as the forms that remove every key value.
constexpr const char* kUpdateKeyValues[2][3] = {
    {"void vtr::Object::updateKeyValues(vtr::Object::UpdateKeyValuesDelegatePtr)",
     "vtr::Object vtr::Object::updateKeyValues()",
     "vtr::util::Optional<vtr::Object> "
     "vtr::Object::updateKeyValues(vtr::Object::UpdateKeyValuesError&)"},
    {"void vtr::Object::updateKeyValues(vtr::KeyValues, "
     "vtr::Object::UpdateKeyValuesDelegatePtr)",
     "vtr::Object vtr::Object::updateKeyValues(vtr::KeyValues)",
     "vtr::util::Optional<vtr::Object> vtr::Object::updateKeyValues(vtr::KeyValues, "
     "vtr::Object::UpdateKeyValuesError&)"},
};
// Five forms instead of three, since each waiting form also exists with a progress callback. The
// order is asynchronous, throwing, throwing with progress, error-returning, error-returning with
// progress, and must match kTransferAsync, kTransferThrowing, kThrowingProgress,
// kTransferErrorReturning and kErrorReturningProgress.
constexpr const char* kDownload[5] = {
    "void vtr::Object::download(const string&, vtr::Object::DownloadDelegatePtr)",
    "vtr::delegate::DownloadSuccess vtr::Object::download(const string&)",
    "vtr::delegate::DownloadSuccess vtr::Object::download(const string&, "
    "vtr::delegate::ProgressEventFn&&)",
    "vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::download(const string&, "
    "vtr::Object::DownloadError&)",
    "vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::download(const string&, "
    "vtr::delegate::ProgressEventFn&&, vtr::Object::DownloadError&)",
};
// The method has the same name as in kDownload, so only the parameter types in the text tell which
// of the two downloads failed.
constexpr const char* kDownloadBinary[5] = {
    "void vtr::Object::download(std::size_t, vtr::Object::DownloadBinaryDelegatePtr)",
    "vtr::delegate::DownloadBinarySuccess vtr::Object::download(std::size_t)",
    "vtr::delegate::DownloadBinarySuccess vtr::Object::download(std::size_t, "
    "vtr::delegate::ProgressEventFn&&)",
    "vtr::util::Optional<vtr::delegate::DownloadBinarySuccess> "
    "vtr::Object::download(std::size_t, vtr::Object::DownloadBinaryError&)",
    "vtr::util::Optional<vtr::delegate::DownloadBinarySuccess> "
    "vtr::Object::download(std::size_t, vtr::delegate::ProgressEventFn&&, "
    "vtr::Object::DownloadBinaryError&)",
};
// The delegate and error types are those of kDownload, so one delegate class can serve a plain
// download and a stream download.
constexpr const char* kDownloadStream[5] = {
    "void vtr::Object::downloadStream(const string&, vtr::Stream, "
    "vtr::Object::DownloadDelegatePtr)",
    "vtr::delegate::DownloadSuccess vtr::Object::downloadStream(const string&, vtr::Stream)",
    "vtr::delegate::DownloadSuccess vtr::Object::downloadStream(const string&, vtr::Stream, "
    "vtr::delegate::ProgressEventFn&&)",
    "vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::downloadStream(const "
    "string&, vtr::Stream, vtr::Object::DownloadError&)",
    "vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::downloadStream(const "
    "string&, vtr::Stream, vtr::delegate::ProgressEventFn&&, vtr::Object::DownloadError&)",
};
// Takes a stream id where downloadStream takes a whole Stream, and gives an Object on success
// rather than a success record.
constexpr const char* kUploadStream[5] = {
    "void vtr::Object::uploadStream(const string&, vtr::StreamId, "
    "vtr::Object::UploadDelegatePtr)",
    "vtr::Object vtr::Object::uploadStream(const string&, vtr::StreamId)",
    "vtr::Object vtr::Object::uploadStream(const string&, vtr::StreamId, "
    "vtr::delegate::ProgressEventFn&&)",
    "vtr::util::Optional<vtr::Object> vtr::Object::uploadStream(const string&, vtr::StreamId, "
    "vtr::Object::UploadError&)",
    "vtr::util::Optional<vtr::Object> vtr::Object::uploadStream(const string&, vtr::StreamId, "
    "vtr::delegate::ProgressEventFn&&, vtr::Object::UploadError&)",
};
// The space in "> >" is part of the text.
constexpr const char* kGetStreams[3] = {
    "void vtr::Object::getStreams(vtr::Object::GetStreamsDelegatePtr)",
    "vtr::Object::Streams vtr::Object::getStreams()",
    "vtr::util::Optional<std::vector<vtr::Stream> > "
    "vtr::Object::getStreams(vtr::Object::GetStreamsError&)",
};
// Three entries again, in the order kAsync, kThrowing, kErrorReturning, as there is no progress
// form.
constexpr const char* kMoveObject[3] = {
    "void vtr::Object::move(vtr::ContainerId, vtr::Object::MoveDelegatePtr)",
    "vtr::Object vtr::Object::move(vtr::ContainerId)",
    "vtr::util::Optional<vtr::Object> vtr::Object::move(vtr::ContainerId, "
    "vtr::Object::MoveError&)",
};
constexpr const char* kRenameObject[3] = {
    "void vtr::Object::rename(const string&, vtr::Object::RenameDelegatePtr)",
    "vtr::Object vtr::Object::rename(const string&)",
    "vtr::util::Optional<vtr::Object> vtr::Object::rename(const string&, "
    "vtr::Object::RenameError&)",
};
// RemoveSuccess lies in delegate::object, one namespace deeper than the other success types here,
// and the text has to show that.
constexpr const char* kRemoveObject[3] = {
    "void vtr::Object::remove(vtr::Object::RemoveDelegatePtr)",
    "vtr::delegate::object::RemoveSuccess vtr::Object::remove()",
    "vtr::util::Optional<vtr::delegate::object::RemoveSuccess> "
    "vtr::Object::remove(vtr::Object::RemoveError&)",
};

}  // namespace

// Virtual through the base, so destroying the implementation through an Item::Impl pointer also
// runs this class's part.
Object::Impl::~Impl() = default;

std::shared_ptr<VTN::Object> Object::Impl::getVtnObjectPeerPtr() const {
    // The base keeps its peer as an item, and the cast narrows it to an object. The caller gets a
    // shared pointer and so holds a share of its own for as long as it needs the object.
    return VTN::Vantrel::castObject(peerPtr());
}

std::shared_ptr<const Object::Impl> Object::Impl::self() const {
    // shared_from_this() gives a pointer to the base type, and the static cast holds because
    // `this` already is an Object::Impl. It works only once a std::shared_ptr owns the instance,
    // so self() must not be called from a constructor.
    return std::static_pointer_cast<const Impl>(shared_from_this());
}

Object::Object(DefaultCtor) : Item(DefaultCtor{}) {}

// Two upward conversions meet here. The internal object becomes a VTN::Item, which the constructor
// inherited from Item::Impl takes, and the new implementation becomes an Item::Impl, which Item
// takes. What gets built is still an Object::Impl, and getImpl() depends on that.
Object::Object(std::shared_ptr<VTN::Object> object)
    : Item(std::static_pointer_cast<Item::Impl>(
          std::make_shared<Impl>(std::shared_ptr<VTN::Item>(std::move(object))))) {}

// Casts back down from the base's pointer. This holds because the constructors above give Item
// either no implementation or an Object::Impl; a new constructor has to keep to that.
Object::Impl& Object::getImpl() const { return castImpl<Impl>(); }

VTN::Object& Object::getVtnPeer() const {
    const std::shared_ptr<VTN::Object> object = getImpl().getVtnObjectPeerPtr();
    // Tests what the cast returned before it is dereferenced; the names are those of the type and
    // the handle for the failure text.
    detail::requireHandle(static_cast<bool>(object), "vtr::Object", "*this");
    // The implementation holds the same object, so the reference outlives `object`.
    return *object;
}

void Object::setAcl(AclMap acl, SetAclDelegatePtr d) {
    // The array holds three entries per operation, so an index is 3 times the operation plus the
    // form: setAcl has 0 to 2, getAcl 3 to 5, share 6 to 8, unShare 9 to 11. The error-returning
    // share, for example, is 3 * 2 + 2 = 8. An operation inserted in the middle shifts the indexes
    // after it.
    getImpl().setAclAsync(std::move(acl), std::move(d), kObjectSharing[0]);
}

AclMap Object::setAcl(AclMap acl) {
    // The null pointer asks for exceptions, so value() does not meet an empty Optional here; the
    // list is taken out of the temporary result.
    return getImpl().setAclSync(std::move(acl), nullptr, kObjectSharing[1]).value();
}

util::Optional<AclMap> Object::setAcl(AclMap acl, SetAclError& error) {
    // The address of a reference is never null, so this overload cannot slip into the throwing
    // form by accident.
    return getImpl().setAclSync(std::move(acl), &error, kObjectSharing[2]);
}

void Object::getAcl(GetAclDelegatePtr d) { getImpl().getAclAsync(std::move(d), kObjectSharing[3]); }

AclMap Object::getAcl() { return getImpl().getAclSync(nullptr, kObjectSharing[4]).value(); }

util::Optional<AclMap> Object::getAcl(GetAclError& error) {
    return getImpl().getAclSync(&error, kObjectSharing[5]);
}

void Object::share(UserId u, std::string text, ShareDelegatePtr d) {
    // The id and the text are this function's own copies, and the text is moved on, so the
    // caller's variables may change or go away once the call has returned, even if the delegate
    // has not been told yet.
    getImpl().shareAsync(u, std::move(text), std::move(d), kObjectSharing[6]);
}

delegate::ShareSuccess Object::share(UserId u, std::string text) {
    return getImpl().shareSync(u, std::move(text), nullptr, kObjectSharing[7]).value();
}

util::Optional<delegate::ShareSuccess> Object::share(UserId u, std::string text,
                                                     ShareError& error) {
    return getImpl().shareSync(u, std::move(text), &error, kObjectSharing[8]);
}

void Object::unShare(ShareId s, UnShareDelegatePtr d) {
    getImpl().unShareAsync(s, std::move(d), kObjectSharing[9]);
}

delegate::UnShareSuccess Object::unShare(ShareId s) {
    return getImpl().unShareSync(s, nullptr, kObjectSharing[10]).value();
}

// The error type is written out because Object declares no alias for it, unlike SetAclError,
// GetAclError and ShareError.
util::Optional<delegate::UnShareSuccess> Object::unShare(
    ShareId s, delegate::UnShareDelegate::ErrorInfo& error) {
    return getImpl().unShareSync(s, &error, kObjectSharing[11]);
}

void Object::publish(PublishAccess a, PublishVisibility v, std::string text,
                     std::string password, PublishDelegatePtr d) {
    // The text and the password are both std::string, so swapping them would still compile. Keep
    // the order access, visibility, text, password in all three overloads.
    getImpl().publishAsync(a, v, std::move(text), std::move(password), std::move(d),
                           kObjectPublishing[0]);
}

delegate::PublishSuccess Object::publish(PublishAccess a, PublishVisibility v, std::string text,
                                         std::string password) {
    return getImpl()
        .publishSync(a, v, std::move(text), std::move(password), nullptr, kObjectPublishing[1])
        .value();
}

util::Optional<delegate::PublishSuccess> Object::publish(PublishAccess a, PublishVisibility v,
                                                         std::string text,
                                                         std::string password,
                                                         PublishError& error) {
    return getImpl().publishSync(a, v, std::move(text), std::move(password), &error,
                                 kObjectPublishing[2]);
}

void Object::unPublish(UnPublishDelegatePtr d) {
    // Index 3 follows the three publish forms at 0 to 2. With a delegate form only, this operation
    // takes a single entry, and unSubscribe takes the next one, 4.
    getImpl().unPublishAsync(std::move(d), kObjectPublishing[3]);
}

void Object::unSubscribe(UnSubscribeDelegatePtr d) {
    getImpl().unSubscribeAsync(std::move(d), kObjectPublishing[4]);
}

// --- Accessors ---

std::string Object::getMimeType() const { return getVtnPeer().getMimeType(); }
// Each accessor asks getVtnPeer() anew, so an implementation with no internal object behind it
// leads to std::logic_error and not to a default such as 0.
std::uint64_t Object::length() const { return getVtnPeer().length(); }
std::int32_t Object::getObjectType() const { return getVtnPeer().getObjectType(); }
KeyValues Object::keyValues() const { return getVtnPeer().keyValues(); }
std::string Object::url() const { return getVtnPeer().url(); }

// --- Key values ---

void Object::updateKeyValues(UpdateKeyValuesDelegatePtr d) {
    // Empty key values are the request to remove them all. Row 0 differs from row 1 in the
    // signature text alone: an empty KeyValues given to the next overload sends the same request
    // under the other name.
    getImpl().updateKeyValuesAsync({}, std::move(d), kUpdateKeyValues[0][kAsync]);
}
void Object::updateKeyValues(KeyValues kv, UpdateKeyValuesDelegatePtr d) {
    getImpl().updateKeyValuesAsync(std::move(kv), std::move(d), kUpdateKeyValues[1][kAsync]);
}
Object Object::updateKeyValues(KeyValues kv) {
    // The outcome is the returned Object. No form of this call assigns to `*this`, so a caller who
    // wants the result must take it from the return value or the delegate.
    return getImpl()
        .updateKeyValuesSync(std::move(kv), nullptr, kUpdateKeyValues[1][kThrowing])
        .value();
}
Object Object::updateKeyValues() {
    return getImpl().updateKeyValuesSync({}, nullptr, kUpdateKeyValues[0][kThrowing]).value();
}
util::Optional<Object> Object::updateKeyValues(KeyValues kv, UpdateKeyValuesError& e) {
    return getImpl().updateKeyValuesSync(std::move(kv), &e, kUpdateKeyValues[1][kErrorReturning]);
}
util::Optional<Object> Object::updateKeyValues(UpdateKeyValuesError& e) {
    // A single argument decides the overload here: an UpdateKeyValuesError selects this one, while
    // key values select the throwing form above.
    return getImpl().updateKeyValuesSync({}, &e, kUpdateKeyValues[0][kErrorReturning]);
}

// --- Downloads, stream uploads, streams ---

void Object::download(const std::string& p, DownloadDelegatePtr d) {
    // The path goes on by const reference, and an asynchronous call can return before the transfer
    // ends, so downloadAsync must copy the path if it needs it after returning.
    getImpl().downloadAsync(p, std::move(d), kDownload[kTransferAsync]);
}
delegate::DownloadSuccess Object::download(const std::string& p) {
    // The braces make an empty ProgressEventFn. This temporary lives until the end of the full
    // expression, which is as long as the waiting call runs.
    return getImpl().downloadSync(p, {}, nullptr, kDownload[kTransferThrowing]).value();
}
delegate::DownloadSuccess Object::download(const std::string& p, delegate::ProgressEventFn&& f) {
    // `f` has a name and so is an lvalue despite its && type; without std::move it would not bind
    // to the && parameter of downloadSync.
    return getImpl().downloadSync(p, std::move(f), nullptr, kDownload[kThrowingProgress]).value();
}
util::Optional<delegate::DownloadSuccess> Object::download(const std::string& p, DownloadError& e) {
    return getImpl().downloadSync(p, {}, &e, kDownload[kTransferErrorReturning]);
}
util::Optional<delegate::DownloadSuccess> Object::download(const std::string& p,
                                                           delegate::ProgressEventFn&& f,
                                                           DownloadError& e) {
    // Progress and error reporting are separate choices: {} or `f`, nullptr or `&e`. The four
    // combinations fill the entries after the asynchronous one.
    return getImpl().downloadSync(p, std::move(f), &e, kDownload[kErrorReturningProgress]);
}

void Object::download(std::size_t m, DownloadBinaryDelegatePtr d) {
    // An integer argument lands here and not in the path overload. Even a literal 0 does, because
    // an integer conversion ranks above building a std::string. The implementation receives `m` as
    // maxSize.
    getImpl().downloadBinaryAsync(m, std::move(d), kDownloadBinary[kTransferAsync]);
}
delegate::DownloadBinarySuccess Object::download(std::size_t m) {
    // No limit is chosen or corrected here: `m` is passed on as given, 0 included.
    return getImpl().downloadBinarySync(m, {}, nullptr, kDownloadBinary[kTransferThrowing]).value();
}
delegate::DownloadBinarySuccess Object::download(std::size_t m, delegate::ProgressEventFn&& f) {
    // The callback is taken as an rvalue, so a caller with a named ProgressEventFn must std::move
    // it, while a lambda converts to a temporary and needs nothing more.
    return getImpl()
        .downloadBinarySync(m, std::move(f), nullptr, kDownloadBinary[kThrowingProgress])
        .value();
}
util::Optional<delegate::DownloadBinarySuccess> Object::download(std::size_t m,
                                                                 DownloadBinaryError& e) {
    // Only a named error object selects this overload, as a temporary does not bind to
    // DownloadBinaryError&. The caller can therefore still read it after the call.
    return getImpl().downloadBinarySync(m, {}, &e, kDownloadBinary[kTransferErrorReturning]);
}
util::Optional<delegate::DownloadBinarySuccess> Object::download(std::size_t m,
                                                                 delegate::ProgressEventFn&& f,
                                                                 DownloadBinaryError& e) {
    return getImpl().downloadBinarySync(m, std::move(f), &e,
                                        kDownloadBinary[kErrorReturningProgress]);
}

void Object::downloadStream(const std::string& p, Stream s, DownloadDelegatePtr d) {
    // The stream is copied on its way in, so the caller's Stream is not needed once the call has
    // returned; the path follows the rule given for download.
    getImpl().downloadStreamAsync(p, s, std::move(d), kDownloadStream[kTransferAsync]);
}
delegate::DownloadSuccess Object::downloadStream(const std::string& p, Stream s) {
    return getImpl().downloadStreamSync(p, s, {}, nullptr, kDownloadStream[kTransferThrowing])
        .value();
}
delegate::DownloadSuccess Object::downloadStream(const std::string& p, Stream s,
                                                 delegate::ProgressEventFn&& f) {
    // The progress constants fit this array because it lists its five forms in the same order as
    // kDownload.
    return getImpl()
        .downloadStreamSync(p, s, std::move(f), nullptr, kDownloadStream[kThrowingProgress])
        .value();
}
util::Optional<delegate::DownloadSuccess> Object::downloadStream(const std::string& p, Stream s,
                                                                 DownloadError& e) {
    return getImpl().downloadStreamSync(p, s, {}, &e, kDownloadStream[kTransferErrorReturning]);
}
util::Optional<delegate::DownloadSuccess> Object::downloadStream(const std::string& p, Stream s,
                                                                 delegate::ProgressEventFn&& f,
                                                                 DownloadError& e) {
    return getImpl().downloadStreamSync(p, s, std::move(f), &e,
                                        kDownloadStream[kErrorReturningProgress]);
}

void Object::uploadStream(const std::string& p, StreamId s, UploadDelegatePtr d) {
    // The implementation needs the id alone, so a caller who holds a whole Stream must take the id
    // from it first.
    getImpl().uploadStreamAsync(p, s, std::move(d), kUploadStream[kTransferAsync]);
}
Object Object::uploadStream(const std::string& p, StreamId s) {
    // As with the key values, the new state is in the returned Object, and `*this` is not
    // assigned.
    return getImpl().uploadStreamSync(p, s, {}, nullptr, kUploadStream[kTransferThrowing]).value();
}
Object Object::uploadStream(const std::string& p, StreamId s, delegate::ProgressEventFn&& f) {
    return getImpl()
        .uploadStreamSync(p, s, std::move(f), nullptr, kUploadStream[kThrowingProgress])
        .value();
}
util::Optional<Object> Object::uploadStream(const std::string& p, StreamId s, UploadError& e) {
    return getImpl().uploadStreamSync(p, s, {}, &e, kUploadStream[kTransferErrorReturning]);
}
util::Optional<Object> Object::uploadStream(const std::string& p, StreamId s,
                                            delegate::ProgressEventFn&& f, UploadError& e) {
    return getImpl().uploadStreamSync(p, s, std::move(f), &e,
                                      kUploadStream[kErrorReturningProgress]);
}

void Object::getStreams(GetStreamsDelegatePtr d) {
    // The arrays of three need kAsync, kThrowing and kErrorReturning. The transfer constants count
    // the progress forms too: the error-returning form is entry 2 here but entry 3 in the arrays
    // of five, and entry 4 would lie past the end of this one.
    getImpl().getStreamsAsync(std::move(d), kGetStreams[kAsync]);
}
Object::Streams Object::getStreams() {
    // The type is written Streams here and std::vector<Stream> in the next overload; both take
    // their result from getStreamsSync.
    return getImpl().getStreamsSync(nullptr, kGetStreams[kThrowing]).value();
}
util::Optional<std::vector<Stream>> Object::getStreams(GetStreamsError& e) {
    return getImpl().getStreamsSync(&e, kGetStreams[kErrorReturning]);
}

// --- Move, rename, removal ---

void Object::move(ContainerId to, MoveDelegatePtr d) {
    // The std:: prefix is required: inside this class a bare move(...) finds this member and not
    // the standard function.
    getImpl().moveAsync(to, std::move(d), kMoveObject[kAsync]);
}
Object Object::move(ContainerId to) { return getImpl().moveSync(to, nullptr, kMoveObject[kThrowing]).value(); }
util::Optional<Object> Object::move(ContainerId to, MoveError& e) {
    return getImpl().moveSync(to, &e, kMoveObject[kErrorReturning]);
}

void Object::rename(const std::string& n, RenameDelegatePtr d) {
    // As with the paths, renameAsync must copy the name if it needs it after this call has
    // returned.
    getImpl().renameAsync(n, std::move(d), kRenameObject[kAsync]);
}
Object Object::rename(const std::string& n) {
    return getImpl().renameSync(n, nullptr, kRenameObject[kThrowing]).value();
}
util::Optional<Object> Object::rename(const std::string& n, RenameError& e) {
    return getImpl().renameSync(n, &e, kRenameObject[kErrorReturning]);
}

void Object::remove(RemoveDelegatePtr d) { getImpl().removeAsync(std::move(d), kRemoveObject[kAsync]); }
delegate::object::RemoveSuccess Object::remove() {
    // No form of remove() resets the handle. It keeps its implementation afterwards, and the
    // accessors still go to the same internal object.
    return getImpl().removeSync(nullptr, kRemoveObject[kThrowing]).value();
}
util::Optional<delegate::object::RemoveSuccess> Object::remove(RemoveError& e) {
    return getImpl().removeSync(&e, kRemoveObject[kErrorReturning]);
}

}  // namespace vtr
