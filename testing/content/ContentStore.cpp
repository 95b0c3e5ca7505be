/*
 * Serves document content below "/v1/documents/" through two streaming routes. An upload is
 * streamed to a temporary file, renamed into place, indexed by folder, document and stream, and
 * answered with an Atom feed. A download resolves its address to an indexed record and streams
 * that file, bent by a scripted fault if one is due. With a model attached, new document ids come
 * from it and it is told of uploads to stream 1. One mutex guards the index, the clock, the faults
 * and the flags; it is not held during calls to the model or while bodies are transferred.
 */
#include "content/ContentStore.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/MD5Engine.h>
#include <Poco/NumberParser.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include "ServiceContract.h"
#include "model/DocumentEntry.h"
#include "model/StorageModel.h"

namespace vt::testing {
namespace {

const std::string kPrefix = "/v1/documents/";
constexpr std::size_t kChunk = 32768;

std::string pathOf(const RecordedRequest& request) { return request.uri.substr(0, request.uri.find('?')); }

// The segments after "/v1/documents/", empty ones included ("5/" gives "5" and "").
std::optional<std::vector<std::string>> segmentsOf(const RecordedRequest& request) {
    const std::string path = pathOf(request);
    if (path.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
    std::vector<std::string> segments;
    std::string rest = path.substr(kPrefix.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = rest.find('/', start);
        // Without a further slash the count becomes npos - start, which substr cuts to the end of
        // the text. "5/7/1" gives "5", "7" and "1".
        segments.push_back(rest.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return segments;
}

// Only plain digits count, so "+5", " 5" and an empty text are not numbers whatever the parser
// would make of them. Callers rely on this to tell ids from names.
std::optional<std::uint64_t> number(const std::string& text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    Poco::UInt64 value = 0;
    if (!Poco::NumberParser::tryParseUnsigned64(text, value)) return std::nullopt;
    return value;
}

bool isUpload(const RecordedRequest& request) {
    const auto type = request.header("Content-Type");
    // Compares just the 24 characters of the type's name, so parameters after it are allowed. The
    // number and form of the segments are not checked here: upload answers a bad address itself
    // with a 400.
    return request.method == "POST" && type && type->compare(0, 24, "application/octet-stream") == 0 &&
           segmentsOf(request).has_value();
}

// "/v1/documents/F/X/S" with F and S numbers: the document-session address ("…/session")
// and everything else below "/v1/documents/" stay with the other routes.
bool isDownload(const RecordedRequest& request) {
    if (request.method != "GET") return false;
    const auto segments = segmentsOf(request);
    return segments && segments->size() == 3 && number((*segments)[0]) && !(*segments)[1].empty() &&
           number((*segments)[2]);
}

// The seconds come from the store's own counter, not from the time of day: 1 gives
// "1970-01-01T00:00:01Z".
std::string isoTime(std::uint64_t seconds) {
    return Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(seconds)),
                                           Poco::DateTimeFormat::ISO8601_FORMAT);
}

Reply htmlPage(int status, const std::string& title) {
    return Reply(status, "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>",
                 "text/html");
}

}  // namespace

std::shared_ptr<ContentStore> ContentStore::attach(LocalService& service) {
    // A shared_ptr must own the store before install runs, because install calls shared_from_this.
    // That is why the routes are not registered in the constructor.
    std::shared_ptr<ContentStore> store(new ContentStore(Registrar(), UploadTeller(), nullptr));
    store->install(service);
    return store;
}

std::shared_ptr<ContentStore> ContentStore::attach(LocalService& service, std::shared_ptr<StorageModel> model) {
    // Called by commit for a new document, before its content is in place; the id returned becomes
    // part of the file's name and of the index key.
    const auto registrar = [model](std::uint64_t folderId, const Stored& stored) {
        StorageModel::NewDocument fields;
        fields.name = stored.name;
        fields.mimeType = stored.mimeType;
        fields.length = stored.length;
        return model->addDocument(folderId, std::move(fields));
    };
    const auto teller = [model](const Stored& stored, bool created, const std::string& client) {
        if (stored.streamId != 1) return;  // other streams are no document of the model
        model->editDocument(
            stored.documentId,
            [&](StorageModel::DocumentRecord& document) {
                // A document just created got its length and type through addDocument, so they are
                // copied only for a replacement, and only while the document is still in the
                // folder uploaded to.
                if (created || document.folderId != stored.folderId) return false;
                document.fields.length = stored.length;
                document.fields.mimeType = stored.mimeType;
                return true;
            },
            [&](const StorageModel::DocumentRecord& document) {
                if (document.folderId != stored.folderId) return std::string();
                // A new document is announced as an added entry with the uploading client's id, a
                // replacement as a replaced entry with an empty one.
                return created ? DocumentEntry::change("addEntry", false, client, document)
                               : DocumentEntry::change("replaceEntry", false, "", document);
            });
    };
    std::shared_ptr<ContentStore> store(new ContentStore(registrar, teller, model));
    store->install(service);
    return store;
}

ContentStore::ContentStore(Registrar registrar, UploadTeller teller, std::shared_ptr<StorageModel> model)
    : registrar_(std::move(registrar)),
      teller_(std::move(teller)),
      model_(std::move(model)),
      directory_("vt-content") {}

ContentStore::~ContentStore() = default;

void ContentStore::install(LocalService& service) {
    // Both route callbacks hold a share of the store, so it stays alive as long as either of them
    // does, even when the caller of attach drops its pointer.
    auto keep = shared_from_this();
    service.streamRoute(isUpload, [keep](StreamExchange& exchange) { keep->upload(exchange); });
    service.streamRoute(isDownload, [keep](StreamExchange& exchange) { keep->download(exchange); });
}

// Goes the way of an upload to a folder, receive and then commit with a new id, but does not call
// the teller.
ContentStore::Stored ContentStore::put(std::uint64_t folderId, const std::string& name, const std::string& content) {
    std::istringstream body(content);
    Stored stored;
    stored.folderId = folderId;
    stored.name = name;
    stored.mimeType = "application/octet-stream";
    std::string temporary;
    receive(body, static_cast<std::int64_t>(content.size()), stored, temporary);
    return commit(std::move(stored), temporary, true);
}

// Stores under exactly the ids given and replaces what that key held. Neither the registrar nor
// the teller is called.
ContentStore::Stored ContentStore::put(std::uint64_t folderId, std::uint64_t documentId, std::uint64_t streamId,
                                       const std::string& name, const std::string& content) {
    std::istringstream body(content);
    Stored stored;
    stored.folderId = folderId;
    stored.documentId = documentId;
    stored.streamId = streamId;
    stored.name = name;
    stored.mimeType = "application/octet-stream";
    std::string temporary;
    receive(body, static_cast<std::int64_t>(content.size()), stored, temporary);
    return commit(std::move(stored), temporary, false);
}

std::optional<ContentStore::Stored> ContentStore::find(std::uint64_t folderId, std::uint64_t documentId,
                                                       std::uint64_t streamId) const {
    std::lock_guard<std::mutex> lock(contentMutex_);
    const auto found = content_.find(Key{folderId, documentId, streamId});
    if (found == content_.end()) return std::nullopt;
    // Returns a copy, so the caller can use the record after the lock is gone, even if an upload
    // replaces the entry meanwhile.
    return found->second;
}

std::optional<std::string> ContentStore::content(std::uint64_t folderId, std::uint64_t documentId,
                                                 std::uint64_t streamId) const {
    // find takes the lock and releases it again, so the file is read without blocking other
    // requests.
    const auto stored = find(folderId, documentId, streamId);
    if (!stored) return std::nullopt;
    std::ifstream file(stored->path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<ContentStore::Stored> ContentStore::all() const {
    std::lock_guard<std::mutex> lock(contentMutex_);
    std::vector<Stored> everything;
    for (const auto& entry : content_) everything.push_back(entry.second);
    return everything;
}

void ContentStore::scriptDownload(Fault fault, int times, std::chrono::milliseconds stall) {
    std::lock_guard<std::mutex> lock(contentMutex_);
    faults_.push_back({fault, times, stall});
}

void ContentStore::releaseStalls() {
    {
        std::lock_guard<std::mutex> lock(contentMutex_);
        // The flag stays set, so stalls that begin later end at once too, not just those waiting
        // now.
        stallsReleasedFlag_ = true;
    }
    stallsReleased_.notify_all();
}

void ContentStore::followModel() {
    std::lock_guard<std::mutex> lock(contentMutex_);
    // Ignored without a model, so following_ being true implies that model_ is set. upload and
    // resolveInModel use model_ unchecked on the strength of that.
    following_ = model_ != nullptr;
}

bool ContentStore::following() const {
    std::lock_guard<std::mutex> lock(contentMutex_);
    return following_;
}

void ContentStore::setBulkMode(bool bulk) {
    std::lock_guard<std::mutex> lock(contentMutex_);
    // Bulk mode changes three things: uploads skip the MD5 sum, an upload to a folder replaces the
    // document of the same name, and downloads with no fault due go through sendWhole.
    bulk_ = bulk;
}

bool ContentStore::receive(std::istream& body, std::int64_t expected, Stored& stored, std::string& temporaryPath,
                           bool checksum) {
    std::string pattern = directory_.file("upload-XXXXXX");
    // mkstemp fills in the X's in place and creates the file, so concurrent uploads never share
    // one. Its descriptor is closed at once, as the stream below opens the file by name.
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) throw std::runtime_error("cannot create " + pattern);
    ::close(descriptor);
    temporaryPath = pattern;

    std::ofstream file(temporaryPath, std::ios::binary | std::ios::trunc);
    Poco::MD5Engine md5;
    std::vector<char> chunk(kChunk);
    std::uint64_t length = 0;
    // The last read usually falls short and fails, yet leaves bytes in the chunk, hence the look
    // at gcount. A body of 40000 bytes comes as 32768 and then 7232.
    while (body.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || body.gcount() > 0) {
        const auto got = static_cast<std::size_t>(body.gcount());
        if (checksum) md5.update(chunk.data(), got);
        file.write(chunk.data(), static_cast<std::streamsize>(got));
        length += got;
    }
    // Closed before the check below, so that an error in writing out the last buffered bytes is
    // seen as well.
    file.close();
    // A negative expected length means that none was announced and any length will do. Otherwise 7
    // bytes received for 10 announced drop the file, and nothing reaches the index.
    if (!file || body.bad() || (expected >= 0 && length != static_cast<std::uint64_t>(expected))) {
        std::remove(temporaryPath.c_str());
        return false;
    }
    stored.length = length;
    // Left as it was without a checksum, so the feed of a bulk upload has an empty dc:md5 element.
    if (checksum) stored.md5 = Poco::DigestEngine::digestToHex(md5.digest());
    return true;
}

ContentStore::Stored ContentStore::commit(Stored stored, const std::string& temporaryPath, bool newDocument) {
    if (newDocument) {
        // The id is needed before the rename because the final file name contains it. If none can
        // be had, the temporary file is removed before the exception goes on to the caller.
        try {
            if (registrar_) {
                stored.documentId = registrar_(stored.folderId, stored);  // outside the lock: the model locks
            } else {
                std::lock_guard<std::mutex> lock(contentMutex_);
                stored.documentId = ++lastId_;
            }
        } catch (...) {
            std::remove(temporaryPath.c_str());
            throw;
        }
    }
    // The rename and the index change share one lock, so two uploads to the same key cannot
    // interleave and leave the record of one beside the bytes of the other.
    std::lock_guard<std::mutex> lock(contentMutex_);
    const Key key{stored.folderId, stored.documentId, stored.streamId};
    stored.path = directory_.file("content-" + std::to_string(stored.folderId) + "-" +
                                  std::to_string(stored.documentId) + "-" + std::to_string(stored.streamId));
    // A download that has the old file open keeps reading the old content.
    if (std::rename(temporaryPath.c_str(), stored.path.c_str()) != 0) {
        std::remove(temporaryPath.c_str());
        throw std::runtime_error("cannot store " + stored.path);
    }
    // The clock advances by one per commit, so no two commits share a time and the searches for
    // the newest record have no ties.
    stored.updated = ++clock_;
    const auto existing = content_.find(key);
    if (existing != content_.end()) {
        // A replacement keeps the first creation time, and the old name when none was sent. A
        // record created at 3 and replaced when the clock stands at 7 has created 3 and updated 8.
        stored.created = existing->second.created;
        if (stored.name.empty()) stored.name = existing->second.name;
    } else {
        stored.created = stored.updated;
    }
    content_[key] = stored;
    return stored;
}

void ContentStore::upload(StreamExchange& exchange) {
    const RecordedRequest& request = exchange.request();
    // The optional is never empty here, since isUpload has already required the prefix.
    const std::vector<std::string> segments = *segmentsOf(request);
    const auto folderId = number(segments[0]);
    // "/v1/documents/5/" addresses folder 5 and may make a document; "/v1/documents/5/7/1" writes
    // stream 1 of document 7. Other forms get the 400 below.
    const bool toFolder = segments.size() == 2 && segments[1].empty();
    const bool toStream = segments.size() == 3 && number(segments[1]) && number(segments[2]);
    if (!folderId || (!toFolder && !toStream)) {
        exchange.reply(htmlPage(400, "Bad Request"));
        return;
    }
    Stored stored;
    stored.folderId = *folderId;
    if (toStream) {
        stored.documentId = *number(segments[1]);
        stored.streamId = *number(segments[2]);
    }
    stored.name = request.header("X-File-Name").value_or("");
    if (!isXmlText(stored.name)) {
        // Stored, it would break every listing of its folder.
        exchange.reply(Reply{400, soapFault(400, "Bad Request", "Bad Request",
                                            "The file name is not valid UTF-8 or holds a "
                                            "character XML cannot carry.")});
        return;
    }
    stored.mimeType = request.header("Content-Type").value_or("application/octet-stream");

    // Stays -1 when the header is absent or does not parse, and receive then skips its length
    // check.
    std::int64_t expected = -1;
    if (const auto announced = request.header("Content-Length")) {
        Poco::Int64 value = 0;
        if (Poco::NumberParser::tryParse64(*announced, value)) expected = value;
    }
    bool bulk;
    {
        // Read once, so a change of mode during the transfer does not affect this upload.
        std::lock_guard<std::mutex> lock(contentMutex_);
        bulk = bulk_;
    }
    std::string temporary;
    if (!receive(exchange.requestBody(), expected, stored, temporary, !bulk)) {
        exchange.reply(htmlPage(400, "Incomplete Upload"));
        return;
    }
    // An upload to a folder makes a new document unless one of the same name is to be replaced.
    // That name is looked up in the model when following it, and in the store's own index in bulk
    // mode. In neither case do repeated uploads of a name replace each other: each gets its own
    // id.
    bool newDocument = toFolder;
    if (toFolder && following()) {
        if (const auto existing = model_->documentNamed(stored.folderId, stored.name)) {
            stored.documentId = existing->id;
            newDocument = false;
        }
    } else if (bulk && toFolder) {
        if (const auto existing = documentNamed(stored.folderId, stored.name)) {
            stored.documentId = *existing;
            newDocument = false;
        }
    }
    try {
        stored = commit(std::move(stored), temporary, newDocument);
    } catch (const std::invalid_argument&) {
        // An std::invalid_argument out of commit, which includes one raised by the registrar, is
        // answered as an address that does not exist. Other exceptions go on to the caller.
        exchange.reply(htmlPage(404, "Not Found"));
        return;
    }
    // Runs after commit, so the content can already be fetched when the model learns of it, and
    // without the lock held.
    if (teller_) teller_(stored, newDocument, request.header("X-Client-Id").value_or(""));
    exchange.reply(Reply(200, atomFeed(stored), "application/atom+xml"));
}

std::optional<ContentStore::Stored> ContentStore::resolve(std::uint64_t folderId, const std::string& document,
                                                          std::uint64_t streamId) const {
    if (following()) return resolveInModel(folderId, document, streamId);
    // Digits are tried as an id first and then as a name, so a document called "2024" can still be
    // fetched by name when no document has that id.
    if (const auto id = number(document)) {
        if (auto stored = find(folderId, *id, streamId)) return stored;
    }
    std::string name;
    // Names arrive percent-encoded: "my%20file" is looked up as "my file". Several documents of a
    // folder may share a name, and the one updated last wins.
    Poco::URI::decode(document, name);
    std::lock_guard<std::mutex> lock(contentMutex_);
    std::optional<Stored> newest;
    for (const auto& [key, stored] : content_) {
        if (stored.folderId == folderId && stored.streamId == streamId && stored.name == name &&
            (!newest || stored.updated > newest->updated)) {
            newest = stored;
        }
    }
    return newest;
}

std::optional<ContentStore::Stored> ContentStore::resolveInModel(std::uint64_t folderId,
                                                                 const std::string& document,
                                                                 std::uint64_t streamId) const {
    // Unlike in resolve, digits are always an id here, with no second try as a name.
    std::optional<std::uint64_t> id = number(document);
    if (!id) {
        std::string name;
        Poco::URI::decode(document, name);
        const auto named = model_->documentNamed(folderId, name);
        if (!named) return std::nullopt;
        id = named->id;
    }
    const auto held = model_->document(*id);
    if (!held || held->folderId != folderId) return std::nullopt;
    // A document inside a removed folder is gone until the folder is restored.
    for (std::uint64_t above = folderId; above != 0;) {
        // Climbs from the folder to its ancestors until a parent id of 0; one deleted or unknown
        // container on the way hides the document.
        const auto container = model_->container(above);
        if (!container || container->deleted) return std::nullopt;
        above = container->parentId;
    }
    std::lock_guard<std::mutex> lock(contentMutex_);
    std::optional<Stored> newest;
    for (const auto& [key, stored] : content_) {
        // The folder is left out of the comparison on purpose: content stays indexed under the
        // folder it was uploaded to, while the model may hold the document in another one by now.
        if (stored.documentId == *id && stored.streamId == streamId &&
            (!newest || stored.updated > newest->updated)) {
            newest = stored;
        }
    }
    if (!newest && streamId == 1) {
        // Made without content (a creation, not an upload): its content is empty.
        newest = Stored{};
        newest->folderId = folderId;
        newest->documentId = *id;
        newest->name = held->name;
        newest->mimeType = "application/octet-stream";
    }
    return newest;
}

std::optional<std::uint64_t> ContentStore::documentNamed(std::uint64_t folderId, const std::string& name) const {
    std::lock_guard<std::mutex> lock(contentMutex_);
    std::optional<Stored> newest;
    for (const auto& [key, stored] : content_) {
        // Only stream 1 is searched, so a name given to another stream of a document is not
        // matched.
        if (stored.folderId == folderId && stored.streamId == 1 && stored.name == name &&
            (!newest || stored.updated > newest->updated)) {
            newest = stored;
        }
    }
    if (!newest) return std::nullopt;
    return newest->documentId;
}

std::optional<ContentStore::ScriptedFault> ContentStore::nextFault() {
    std::lock_guard<std::mutex> lock(contentMutex_);
    // Faults are used up in the order they were scripted. A count of 2 serves two downloads, while
    // a negative count never runs out and so keeps later entries from their turn.
    for (auto& scripted : faults_) {
        if (scripted.turnsLeft == 0) continue;
        if (scripted.turnsLeft > 0) --scripted.turnsLeft;
        return scripted;
    }
    return std::nullopt;
}

void ContentStore::waitOut(std::chrono::milliseconds stall) {
    std::unique_lock<std::mutex> lock(contentMutex_);
    // The mutex is free during the wait, so other requests go on. The flag is the condition, so a
    // spurious wake-up does not end the stall early.
    stallsReleased_.wait_for(lock, stall, [this] { return stallsReleasedFlag_; });
}

void ContentStore::download(StreamExchange& exchange) {
    const std::vector<std::string> segments = *segmentsOf(exchange.request());
    const auto stored = resolve(*number(segments[0]), segments[1], *number(segments[2]));
    // Answered before nextFault is called, so such a download uses up no scripted fault.
    if (stored && stored->path.empty()) {
        exchange.startReply(200, stored->mimeType, 0);
        return;
    }
    std::ifstream file;
    // Opened at its end so that tellg gives the size; the seek below goes back to the start.
    if (stored) file.open(stored->path, std::ios::binary | std::ios::ate);
    if (!stored || !file.is_open()) {
        exchange.reply(htmlPage(404, "Not Found"));
        return;
    }
    // The size of the file actually opened: an upload may replace the content meanwhile.
    const auto size = static_cast<std::uint64_t>(file.tellg());
    file.seekg(0);

    // Taken only once the file is open, so a download that ends in a 404 does not use up a turn.
    const std::optional<ScriptedFault> fault = nextFault();
    bool bulk;
    {
        std::lock_guard<std::mutex> lock(contentMutex_);
        bulk = bulk_;
    }
    if (bulk && !fault) {
        sendWhole(exchange, file, size, stored->mimeType);
        return;
    }
    const auto is = [&fault](Fault kind) { return fault && fault->fault == kind; };
    std::int64_t announced = static_cast<std::int64_t>(size);
    // Content of 100 bytes is announced as 151, so the client is left waiting for 51 bytes that
    // never come.
    if (is(Fault::OverstatedLength)) announced = static_cast<std::int64_t>(size + size / 2 + 1);
    if (is(Fault::Unannounced) || is(Fault::ChunkedCutShort)) announced = -1;
    std::ostream& out = exchange.startReply(200, stored->mimeType, announced);

    const bool breaksHalfway =
        is(Fault::CutShort) || is(Fault::ChunkedCutShort) || is(Fault::StallMidBody);
    const std::uint64_t half = size / 2;
    std::vector<char> chunk(kChunk);
    std::uint64_t sent = 0;
    // Also ends when the stream fails, for instance because the client has gone.
    while (sent < size && out) {
        if (breaksHalfway && sent == half) {
            if (is(Fault::CutShort)) {
                exchange.abort();
                return;
            }
            if (is(Fault::ChunkedCutShort)) {
                exchange.closeMidBody();
                return;
            }
            // Pushes the first half out before the pause; otherwise part of it could sit in a
            // buffer during the stall.
            out.flush();
            waitOut(fault->stall);
        }
        std::uint64_t step = std::min<std::uint64_t>(kChunk, size - sent);
        // Cuts the step so that sent lands exactly on half, or the test above would miss it. For
        // 70000 bytes the steps are 32768 and 2232, and the break comes at 35000. The stall
        // happens once, as the next step moves past half.
        if (breaksHalfway && sent < half) step = std::min(step, half - sent);
        if (!file.read(chunk.data(), static_cast<std::streamsize>(step))) break;
        out.write(chunk.data(), static_cast<std::streamsize>(step));
        sent += step;
    }
    // Empty content: nothing came before the break.
    if (is(Fault::CutShort)) exchange.abort();
    if (is(Fault::ChunkedCutShort)) exchange.closeMidBody();
}

void ContentStore::sendWhole(StreamExchange& exchange, std::ifstream& file, std::uint64_t size,
                             const std::string& mimeType) {
    // The returned stream is not used: the body goes out through writeBody, in pieces of the
    // chunk's size.
    exchange.startReply(200, mimeType, static_cast<std::int64_t>(size));
    // 16 KiB is the largest TLS record: one record per write, as a busy server sends them.
    std::vector<char> chunk(16384);
    for (std::uint64_t sent = 0; sent < size;) {
        const std::uint64_t step = std::min<std::uint64_t>(chunk.size(), size - sent);
        if (!file.read(chunk.data(), static_cast<std::streamsize>(step))) break;
        exchange.writeBody(chunk.data(), static_cast<std::size_t>(step));
        sent += step;
    }
}

std::string ContentStore::atomFeed(const Stored& stored) const {
    const std::string folder = std::to_string(stored.folderId);
    const std::string document = std::to_string(stored.documentId);
    // The name and the type come from request headers and are escaped; the other values are
    // numbers, a hex digest and formatted times. The link, such as "/v1/documents/5/7/1", has the
    // form isDownload accepts, so a client can fetch what it just stored.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
           "<atom:feed xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:dc=\"" +
           ServiceContract::kDirectoryNamespace + "\"><atom:entry>" + "<atom:title>" +
           xmlEscaped(stored.name) + "</atom:title>" + "<atom:link rel=\"edit-media\" href=\"" +
           kPrefix + folder + "/" + document + "/" + std::to_string(stored.streamId) +
           "\" type=\"" + xmlEscaped(stored.mimeType) + "\" length=\"" +
           std::to_string(stored.length) + "\"/>" + "<dc:folder>" + folder +
           "</dc:folder><dc:document>" + document + "</dc:document>" + "<atom:published>" +
           isoTime(stored.created) + "</atom:published>" + "<atom:updated>" +
           isoTime(stored.updated) + "</atom:updated>" + "<dc:md5>" + stored.md5 +
           "</dc:md5><atom:id>urn:document:" + document + "</atom:id>" +
           "</atom:entry></atom:feed>";
}

}  // namespace vt::testing
