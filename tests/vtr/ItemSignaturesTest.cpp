/*
 * Runs item operations of a container and an object in their asynchronous, throwing and
 * error-returning forms while the local service answers with a 503 fault, and compares the
 * signature reported by each failure with an expected string. Three helpers each run one call and
 * reduce its outcome to a string, so the different ways of failing can share one table. A
 * delegate's context gives the signature directly, while a thrown or returned error needs it cut
 * out of rendered text. The table pairs signatures with deferred calls, and a loop runs them one
 * after another against the same container and object, which must be fetched before the service
 * starts to fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LocalService.h"
#include "support/PublicItemsFixture.h"
#include "support/RecordingItemDelegate.h"
#include "vtr/Container.h"
#include "vtr/Object.h"
#include "vtr/util/Exception.h"

namespace {

using vt::testing::RequestMatch;
using Recorder = std::shared_ptr<RecordingItemDelegate>;

// The signature a rendered Context names: "{report='...', fnName=<signature>}".
std::string signatureIn(const std::string& text, const std::string& end) {
    // Starts with the quote that closes the report, so a plain "fnName=" inside the report text is
    // not taken for the field.
    const std::string marker = "', fnName=";
    // The first match wins. In "{report='down', fnName=void f()}" the marker is found at 13 and,
    // being 10 characters long, puts the signature at 23.
    const auto start = text.find(marker);
    // The whole text goes into the placeholder, so the failed comparison in the test shows what
    // was rendered instead.
    if (start == std::string::npos) return "<no signature in " + text + ">";
    // Searching from the marker onwards skips a closing brace that the report itself may contain.
    const auto stop = text.find(end, start);
    // With the closing brace at 31 in the example above, the length is 31 - 13 - 10 = 8, which is
    // "void f()". If the end is not found, stop is npos and the count is far too large, so substr
    // clamps it and returns the rest of the text.
    return text.substr(start + marker.size(), stop - start - marker.size());
}

// Runs a delegate form and takes the signature from the context the recorder was given, with no
// text to parse. Waiting here also keeps the cases apart: the next one starts after this one has
// reported. What the call itself returns, such as the object from an upload, is dropped by the
// callers' lambdas.
std::string async(const std::function<void(Recorder)>& call) {
    // The local pointer keeps the recorder alive until its context has been read, whatever the
    // operation does with its own copy.
    auto d = std::make_shared<RecordingItemDelegate>();
    call(d);
    // The context is read only after a report has arrived. Without one, the placeholder fails the
    // comparison for this case and the loop goes on to the next.
    if (!d->waitFor()) return "<no report>";
    return d->context().fnName;
}

// Runs a form that reports failure by throwing. Other exception types are not caught and would end
// the whole test: uploadStream refuses stream 0 with std::invalid_argument, for instance, so its
// cases pass stream 2 to get as far as a request.
std::string throwing(const std::function<void()>& call) {
    try {
        call();
    } catch (const vtr::util::Exception& e) {
        // The exception's text goes on after the context with the error code, so the end marker
        // includes "} errorCode=" and not just the brace.
        return signatureIn(e.what(), "} errorCode=");
    }
    // Reached when the call succeeds, which means that the request was not failed as the test
    // intends.
    return "<no exception>";
}

// Runs a form that fills an error argument. Error cannot be deduced from a lambda passed as a
// std::function, so callers name it, as in returning<CE>. That also lets a case write its lambda
// with auto& e, since the parameter type is already fixed.
template <typename Error>
std::string returning(const std::function<bool(Error&)>& call) {
    Error error;
    // The callers convert the returned Optional to bool, so true means the operation gave a value
    // and there is no failure to read a signature from.
    if (call(error)) return "<a value>";
    // The context stands alone here, with no error code after it, so the closing brace is enough
    // as the end. A signature containing a brace would be cut short, and none in the table has
    // one.
    return signatureIn(error.context, "}");
}

// Every overload of the containers' and objects' item operations names its own signature in
// its failures, with the service failing every request.
class PublicItemSignaturesTest : public PublicItemsTest {};

// The order of the setup matters: container, object and local file come first, then the fault is
// installed, then the calls run. As the requests fail, a remove, move or rename in one case does
// not take effect on the service, so later cases can go on using the same box and object.
TEST_F(PublicItemSignaturesTest, EveryOverloadNamesItsOwnSignature) {
    // The container has to exist in the service's model before the next line can look it up.
    model().addContainer(homeId(), "box");
    vtr::Container box = containerInHome("box");
    vtr::Object object = storedObject("a.txt", "content");
    // Gives the path uploads and the stream uploads a real file to read, so that they are not
    // stopped by a missing one.
    writeFile(localFile("f.txt"), "file");
    const std::string file = localFile("f.txt");
    // The uploads by name and path join this folder and "f.txt" without adding a separator, and
    // together they must give the file written above.
    const std::string dir = directory();
    // Five bytes, matching the literal 5 that the memory uploads pass as their size. Change both
    // together, or an upload would be told a wrong length.
    const std::string bytes = "bytes";
    // Points into bytes, which therefore must stay alive and unmodified while the cases run.
    const char* data = bytes.data();
    using P = vtr::delegate::ProgressEventFn;
    // Makes a new function object for each call, because the progress overloads take an rvalue
    // reference. The function ignores its reports: its presence is what selects the overload.
    const auto progress = [] { return P([](const vtr::delegate::ChunkTransferred&) {}); };
    using CE = vtr::Container::CreateContainerError;
    using OE = vtr::Container::CreateObjectError;
    using UE = vtr::Container::UploadError;
    using KE = vtr::Object::UpdateKeyValuesError;
    using DE = vtr::Object::DownloadError;
    using BE = vtr::Object::DownloadBinaryError;
    using GE = vtr::Object::GetStreamsError;
    // The status and the SOAP fault body carry the same code, 503.
    const vt::testing::Reply fault{503, vt::testing::soapFault(503, "Unavailable", "down", "")};
    // Must come after the lookups above, since any request from here on gets the fault, theirs
    // included.
    service().failWith(RequestMatch::any(), fault);

    // One overload: the exact text expected, and the call that should produce it.
    struct Case {
        const char* signature;
        // Deferred, so that building the table sends no request. The lambdas capture the test's
        // locals by reference, which holds because the table is destroyed before them.
        std::function<std::string()> call;
    };
    // The argument types pick the overload, so keep them when editing a row. A typed
    // vtr::KeyValues{} avoids a bare {} that could also fit the delegate pointer, and
    // std::size_t{1000} asks for a download into memory where a string asks for one to a path. The
    // uploadStream rows pass vtr::Container::UploadError although the signature says
    // vtr::Object::UploadError, which compiles only while a reference to one binds to the other.
    const std::vector<Case> cases = {
        // Container: creation.
        {"vtr::Container vtr::Container::createContainer(const string&, vtr::Container::CreateContainerDelegatePtr)",
         [&] { return async([&](Recorder d) { box.createContainer("n", d); }); }},
        {"vtr::delegate::CreateContainerDelegate::Success vtr::Container::createContainer(const string&)",
         [&] { return throwing([&] { box.createContainer("n"); }); }},
        {"vtr::util::Optional<vtr::Container> vtr::Container::createContainer(const string&, vtr::Container::CreateContainerError&)",
         [&] { return returning<CE>([&](CE& e) { return bool(box.createContainer("n", e)); }); }},
        {"vtr::Object vtr::Container::createObject(std::string, vtr::KeyValues, vtr::Container::CreateObjectDelegatePtr)",
         [&] { return async([&](Recorder d) { box.createObject("o", {}, d); }); }},
        {"vtr::Object vtr::Container::createObject(std::string, vtr::Container::CreateObjectDelegatePtr)",
         [&] { return async([&](Recorder d) { box.createObject("o", d); }); }},
        {"vtr::Object vtr::Container::createObject(std::string, vtr::KeyValues)",
         [&] { return throwing([&] { box.createObject("o", vtr::KeyValues{}); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Container::createObject(std::string, vtr::KeyValues, vtr::Container::CreateObjectError&)",
         [&] { return returning<OE>([&](OE& e) { return bool(box.createObject("o", {}, e)); }); }},
        // Container: uploads from a path alone.
        {"vtr::Object vtr::Container::upload(const string&, vtr::Container::UploadDelegatePtr)",
         [&] { return async([&](Recorder d) { box.upload(file, d); }); }},
        {"vtr::Object vtr::Container::upload(const string&)",
         [&] { return throwing([&] { box.upload(file); }); }},
        {"vtr::Object vtr::Container::upload(const string&, vtr::delegate::ProgressEventFn&&)",
         [&] { return throwing([&] { box.upload(file, progress()); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, vtr::Container::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(box.upload(file, e)); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, vtr::delegate::ProgressEventFn&&, vtr::Container::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(box.upload(file, progress(), e)); }); }},
        // Container: uploads from a name and a path.
        {"vtr::Object vtr::Container::upload(const string&, const string&, vtr::Container::UploadDelegatePtr)",
         [&] { return async([&](Recorder d) { box.upload("f.txt", dir, d); }); }},
        {"vtr::Object vtr::Container::upload(const string&, const string&)",
         [&] { return throwing([&] { box.upload("f.txt", dir); }); }},
        {"vtr::Object vtr::Container::upload(const string&, const string&, vtr::delegate::ProgressEventFn&&)",
         [&] { return throwing([&] { box.upload("f.txt", dir, progress()); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, const string&, vtr::Container::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(box.upload("f.txt", dir, e)); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, const string&, vtr::delegate::ProgressEventFn&&, vtr::Container::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(box.upload("f.txt", dir, progress(), e)); }); }},
        // Container: uploads from memory.
        {"vtr::Object vtr::Container::upload(const string&, uint64_t, const char*, vtr::Container::UploadDelegatePtr)",
         [&] { return async([&](Recorder d) { box.upload("m", 5, data, d); }); }},
        {"vtr::Object vtr::Container::upload(const string&, uint64_t, const char*)",
         [&] { return throwing([&] { box.upload("m", 5, data); }); }},
        {"vtr::Object vtr::Container::upload(const string&, uint64_t, const char*, vtr::delegate::ProgressEventFn&&)",
         [&] { return throwing([&] { box.upload("m", 5, data, progress()); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, uint64_t, const char*, vtr::Container::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(box.upload("m", 5, data, e)); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Container::upload(const string&, uint64_t, const char*, vtr::delegate::ProgressEventFn&&, vtr::Container::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(box.upload("m", 5, data, progress(), e)); }); }},
        // Container: move, rename, remove.
        {"void vtr::Container::move(vtr::ContainerId, vtr::Container::MoveDelegatePtr)",
         [&] { return async([&](Recorder d) { box.move(homeId(), d); }); }},
        {"vtr::delegate::container::MoveDelegate::Success vtr::Container::move(vtr::ContainerId)",
         [&] { return throwing([&] { box.move(homeId()); }); }},
        {"vtr::util::Optional<vtr::Container> vtr::Container::move(vtr::ContainerId, vtr::Container::MoveError&)",
         [&] { return returning<vtr::Container::MoveError>([&](auto& e) { return bool(box.move(homeId(), e)); }); }},
        {"void vtr::Container::rename(const string&, vtr::Container::RenameDelegatePtr)",
         [&] { return async([&](Recorder d) { box.rename("r", d); }); }},
        {"vtr::delegate::container::RenameDelegate::Success vtr::Container::rename(const string&)",
         [&] { return throwing([&] { box.rename("r"); }); }},
        {"vtr::util::Optional<vtr::Container> vtr::Container::rename(const string&, vtr::Container::RenameError&)",
         [&] { return returning<vtr::Container::RenameError>([&](auto& e) { return bool(box.rename("r", e)); }); }},
        {"void vtr::Container::remove(vtr::Container::RemoveDelegatePtr)",
         [&] { return async([&](Recorder d) { box.remove(d); }); }},
        {"vtr::delegate::container::RemoveSuccess vtr::Container::remove()",
         [&] { return throwing([&] { box.remove(); }); }},
        {"vtr::util::Optional<vtr::delegate::container::RemoveSuccess> vtr::Container::remove(vtr::Container::RemoveError&)",
         [&] { return returning<vtr::Container::RemoveError>([&](auto& e) { return bool(box.remove(e)); }); }},
        // Object: key values.
        {"void vtr::Object::updateKeyValues(vtr::Object::UpdateKeyValuesDelegatePtr)",
         [&] { return async([&](Recorder d) { object.updateKeyValues(d); }); }},
        {"void vtr::Object::updateKeyValues(vtr::KeyValues, vtr::Object::UpdateKeyValuesDelegatePtr)",
         [&] { return async([&](Recorder d) { object.updateKeyValues({{"k", {"v", false}}}, d); }); }},
        {"vtr::Object vtr::Object::updateKeyValues(vtr::KeyValues)",
         [&] { return throwing([&] { object.updateKeyValues(vtr::KeyValues{{"k", {"v", false}}}); }); }},
        {"vtr::Object vtr::Object::updateKeyValues()",
         [&] { return throwing([&] { object.updateKeyValues(); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Object::updateKeyValues(vtr::KeyValues, vtr::Object::UpdateKeyValuesError&)",
         [&] { return returning<KE>([&](KE& e) { return bool(object.updateKeyValues({{"k", {"v", false}}}, e)); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Object::updateKeyValues(vtr::Object::UpdateKeyValuesError&)",
         [&] { return returning<KE>([&](KE& e) { return bool(object.updateKeyValues(e)); }); }},
        // Object: downloads to a path.
        {"void vtr::Object::download(const string&, vtr::Object::DownloadDelegatePtr)",
         [&] { return async([&](Recorder d) { object.download(dir, d); }); }},
        {"vtr::delegate::DownloadSuccess vtr::Object::download(const string&)",
         [&] { return throwing([&] { object.download(dir); }); }},
        {"vtr::delegate::DownloadSuccess vtr::Object::download(const string&, vtr::delegate::ProgressEventFn&&)",
         [&] { return throwing([&] { object.download(dir, progress()); }); }},
        {"vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::download(const string&, vtr::Object::DownloadError&)",
         [&] { return returning<DE>([&](DE& e) { return bool(object.download(dir, e)); }); }},
        {"vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::download(const string&, vtr::delegate::ProgressEventFn&&, vtr::Object::DownloadError&)",
         [&] { return returning<DE>([&](DE& e) { return bool(object.download(dir, progress(), e)); }); }},
        // Object: downloads into memory.
        {"void vtr::Object::download(std::size_t, vtr::Object::DownloadBinaryDelegatePtr)",
         [&] { return async([&](Recorder d) { object.download(std::size_t{1000}, d); }); }},
        {"vtr::delegate::DownloadBinarySuccess vtr::Object::download(std::size_t)",
         [&] { return throwing([&] { object.download(std::size_t{1000}); }); }},
        {"vtr::delegate::DownloadBinarySuccess vtr::Object::download(std::size_t, vtr::delegate::ProgressEventFn&&)",
         [&] { return throwing([&] { object.download(std::size_t{1000}, progress()); }); }},
        {"vtr::util::Optional<vtr::delegate::DownloadBinarySuccess> vtr::Object::download(std::size_t, vtr::Object::DownloadBinaryError&)",
         [&] { return returning<BE>([&](BE& e) { return bool(object.download(std::size_t{1000}, e)); }); }},
        {"vtr::util::Optional<vtr::delegate::DownloadBinarySuccess> vtr::Object::download(std::size_t, vtr::delegate::ProgressEventFn&&, vtr::Object::DownloadBinaryError&)",
         [&] { return returning<BE>([&](BE& e) { return bool(object.download(std::size_t{1000}, progress(), e)); }); }},
        // Object: stream downloads.
        {"void vtr::Object::downloadStream(const string&, vtr::Stream, vtr::Object::DownloadDelegatePtr)",
         [&] { return async([&](Recorder d) { object.downloadStream(dir, vtr::Stream(), d); }); }},
        {"vtr::delegate::DownloadSuccess vtr::Object::downloadStream(const string&, vtr::Stream)",
         [&] { return throwing([&] { object.downloadStream(dir, vtr::Stream()); }); }},
        {"vtr::delegate::DownloadSuccess vtr::Object::downloadStream(const string&, vtr::Stream, vtr::delegate::ProgressEventFn&&)",
         [&] { return throwing([&] { object.downloadStream(dir, vtr::Stream(), progress()); }); }},
        {"vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::downloadStream(const string&, vtr::Stream, vtr::Object::DownloadError&)",
         [&] { return returning<DE>([&](DE& e) { return bool(object.downloadStream(dir, vtr::Stream(), e)); }); }},
        {"vtr::util::Optional<vtr::delegate::DownloadSuccess> vtr::Object::downloadStream(const string&, vtr::Stream, vtr::delegate::ProgressEventFn&&, vtr::Object::DownloadError&)",
         [&] { return returning<DE>([&](DE& e) { return bool(object.downloadStream(dir, vtr::Stream(), progress(), e)); }); }},
        // Object: stream uploads.
        {"void vtr::Object::uploadStream(const string&, vtr::StreamId, vtr::Object::UploadDelegatePtr)",
         [&] { return async([&](Recorder d) { object.uploadStream(file, 2, d); }); }},
        {"vtr::Object vtr::Object::uploadStream(const string&, vtr::StreamId)",
         [&] { return throwing([&] { object.uploadStream(file, 2); }); }},
        {"vtr::Object vtr::Object::uploadStream(const string&, vtr::StreamId, vtr::delegate::ProgressEventFn&&)",
         [&] { return throwing([&] { object.uploadStream(file, 2, progress()); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Object::uploadStream(const string&, vtr::StreamId, vtr::Object::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(object.uploadStream(file, 2, e)); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Object::uploadStream(const string&, vtr::StreamId, vtr::delegate::ProgressEventFn&&, vtr::Object::UploadError&)",
         [&] { return returning<UE>([&](UE& e) { return bool(object.uploadStream(file, 2, progress(), e)); }); }},
        // Object: streams.
        {"void vtr::Object::getStreams(vtr::Object::GetStreamsDelegatePtr)",
         [&] { return async([&](Recorder d) { object.getStreams(d); }); }},
        {"vtr::Object::Streams vtr::Object::getStreams()",
         [&] { return throwing([&] { object.getStreams(); }); }},
        {"vtr::util::Optional<std::vector<vtr::Stream> > vtr::Object::getStreams(vtr::Object::GetStreamsError&)",
         [&] { return returning<GE>([&](GE& e) { return bool(object.getStreams(e)); }); }},
        // Object: move, rename, remove.
        {"void vtr::Object::move(vtr::ContainerId, vtr::Object::MoveDelegatePtr)",
         [&] { return async([&](Recorder d) { object.move(homeId(), d); }); }},
        {"vtr::Object vtr::Object::move(vtr::ContainerId)",
         [&] { return throwing([&] { object.move(homeId()); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Object::move(vtr::ContainerId, vtr::Object::MoveError&)",
         [&] { return returning<vtr::Object::MoveError>([&](auto& e) { return bool(object.move(homeId(), e)); }); }},
        {"void vtr::Object::rename(const string&, vtr::Object::RenameDelegatePtr)",
         [&] { return async([&](Recorder d) { object.rename("r", d); }); }},
        {"vtr::Object vtr::Object::rename(const string&)",
         [&] { return throwing([&] { object.rename("r"); }); }},
        {"vtr::util::Optional<vtr::Object> vtr::Object::rename(const string&, vtr::Object::RenameError&)",
         [&] { return returning<vtr::Object::RenameError>([&](auto& e) { return bool(object.rename("r", e)); }); }},
        {"void vtr::Object::remove(vtr::Object::RemoveDelegatePtr)",
         [&] { return async([&](Recorder d) { object.remove(d); }); }},
        {"vtr::delegate::object::RemoveSuccess vtr::Object::remove()",
         [&] { return throwing([&] { object.remove(); }); }},
        {"vtr::util::Optional<vtr::delegate::object::RemoveSuccess> vtr::Object::remove(vtr::Object::RemoveError&)",
         [&] { return returning<vtr::Object::RemoveError>([&](auto& e) { return bool(object.remove(e)); }); }},
    };
    // 31 container rows and 38 object rows. The count catches a row dropped by accident, which the
    // loop could not notice. Adding an overload means adding its row and raising this number.
    ASSERT_EQ(cases.size(), 69u);
    // The rows run one at a time on this thread, and a mismatch does not stop the ones after it.
    for (const Case& c : cases) {
        // The comparison covers the whole string, return type and spacing included: the getStreams
        // row has "> >" where the signature prints two closing brackets.
        EXPECT_EQ(c.call(), c.signature);
    }
}

}  // namespace
