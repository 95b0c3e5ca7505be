#include "Network/TransferManager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/Logger.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>

#include "Network/AnswerArrival.h"
#include "Network/Connection.h"
#include "Network/ConnectionFactory.h"
#include "Network/ErrorText.h"
#include "Network/ReplyBody.h"
#include "Network/TemporaryFile.h"
#include "Network/TransferStop.h"
#include "parsers/XmlParser.h"

namespace NIMB {

const std::string TransferManager::incomplete_suffix = ".kldownload";

namespace {

const char* const kLoggerName = "NIMB::TransferManager";
// The upload from memory has a text of its own; the other three share the download's.
const char* const kTransferLog = "downloadFile() caught exception: %s";
const char* const kMemoryUploadLog = "uploadDocumentData() caught exception: %s";

// A failure without an answer of the service (the connection broke, a file could not be read
// or written, the reply fell short) is reported with these values, the message followed by the
// exception that ended the transfer in the transport's wording: " name:<name>;message:<text>".
const std::uint32_t kFailureStatus = 430;
const char* const kFailureReason = "Unknown Error";
const char* const kUploadFailureMessage = "Upload failed due to unknown error.";
const char* const kDownloadFailureMessage = "Download failed due to unknown error.";
// The most of an error reply read for its fault; a fault is a few hundred bytes.
const std::int64_t kLongestErrorReply = 64 * 1024;
// Content past the limit the caller set for a download into memory is refused as the caller
// refuses a document listed as longer than its limit, so that it hears the same either way.
const std::uint32_t kTooLargeStatus = 413;
const char* const kTooLargeReason = "Payload too large";
const char* const kTooLargeMessage = "Payload exeeds' size limit";

std::string describe(const std::exception& error) {
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) return poco->displayText();
    return error.what();
}

// The service answered, but not with success: its status, and the fault's description and
// detail when the reply carries one, else "HTTP status <n>" and the reply itself.
class RefusedByService : public Poco::Net::HTTPException {
public:
    RefusedByService(int status, const std::string& reply)
        : Poco::Net::HTTPException("Reply status " + std::to_string(status)), status_(status) {
        const Fault fault = XmlParser::parseForError(reply);
        if (fault.code != 0) {
            reason_ = fault.description;
            detail_ = fault.detail;
        } else {
            reason_ = "HTTP status " + std::to_string(status);
            detail_ = reply;
        }
        message(reason_);
    }

    TransferManager::Failure failure() const {
        return {static_cast<std::uint32_t>(status_), ErrorText::clipped(reason_), ErrorText::clipped(detail_)};
    }

private:
    int status_;
    std::string reason_;
    std::string detail_;
};

// A failure without an answer: 430 "Unknown Error", the direction's message and the cause.
TransferManager::Failure unanswered(const char* message, const std::string& name, const std::string& text) {
    return {kFailureStatus, kFailureReason,
            ErrorText::clipped(std::string(message) + " name:" + name + ";message:" + text)};
}

TransferManager::Failure unanswered(const char* message, const std::exception& error) {
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) {
        return unanswered(message, poco->name(), poco->message().empty() ? poco->displayText() : poco->message());
    }
    return unanswered(message, "Exception", error.what());
}

void logError(Poco::Logger& logger, const char* format, const std::string& text) {
    if (logger.error()) logger.error(Poco::format(std::string(format), text));
}

// Runs the part of a transfer that can fail: the exchange, the copy and the progress notices
// (a progress handler that throws ends the transfer like any other failure). Nothing when the
// transfer completed; why it failed, after logging the exception that ended it, when it did.
// `failureMessage` is the message of a failure without an answer.
template <typename Exchange>
std::optional<TransferManager::Failure> guarded(Poco::Logger& logger, const char* logFormat,
                                                const char* failureMessage, Exchange exchange) {
    try {
        exchange();
        return std::nullopt;
    } catch (const RefusedByService& refusal) {
        logError(logger, logFormat, describe(refusal));
        return refusal.failure();
    } catch (const std::exception& error) {
        logError(logger, logFormat, describe(error));
        return unanswered(failureMessage, error);
    } catch (...) {
        logError(logger, logFormat, "unknown exception");
        return unanswered(failureMessage, "Unknown exception", "unknown exception");
    }
}

// The final notice of a transfer has been sent once it is called: whatever the receiver throws
// from it is logged and goes no further, so it never turns into a second report.
template <typename Notice>
// Every final notice of a transfer: the transfer has its outcome, so its operation holds back
// no other while the notice runs the caller's code (once the receiver has applied the outcome,
// when it asked for that with `AnswerArrival::Settling`).
void shielded(Poco::Logger& logger, const char* what, Notice notice) {
    AnswerArrival::announce();
    try {
        notice();
    } catch (const std::exception& error) {
        logError(logger, "%s", std::string(what) + " threw: " + describe(error));
    } catch (...) {
        logError(logger, "%s", std::string(what) + " threw");
    }
}

// The address of a document's content; stream 0 is the main content, which the service
// calls stream 1.
std::string contentAddress(const Document& document, std::uint64_t stream) {
    return "/v1/documents/" + std::to_string(document.folderId) + "/" + std::to_string(document.id) +
           "/" + std::to_string(stream != 0 ? stream : 1);
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// The name travels in a header: a line break would end it and start a header of the caller's
// choosing, so any control character refuses the upload.
void refuseUnsafeHeaderName(const std::string& name) {
    if (std::any_of(name.begin(), name.end(), isControl)) {
        throw Poco::InvalidArgumentException("File name holds a control character");
    }
}

// The name of a downloaded file may come from the service: it must name a file inside the
// target folder, not the folder itself, its parent or anything below another folder.
void refuseUnsafeDownloadName(const std::string& name) {
    if (name == "." || name == ".." || name.find('/') != std::string::npos ||
        std::any_of(name.begin(), name.end(), isControl)) {
        throw Poco::InvalidArgumentException("Unsafe file name", name);
    }
}

bool succeeded(const Poco::Net::HTTPResponse& response) {
    const int status = response.getStatus();
    return status >= 200 && status <= 299;
}

// Throws RefusedByService for a reply that is not a success; `reply` is its body.
void requireSuccess(const Poco::Net::HTTPResponse& response, const std::string& reply) {
    if (!succeeded(response)) throw RefusedByService(response.getStatus(), reply);
}

// The same for a download, whose body is content: an error reply is read for its fault, up to
// a bound; one that cannot be read is refused by its status alone.
void requireSuccess(const Poco::Net::HTTPResponse& response, ReplyBody& body) {
    if (succeeded(response)) return;
    std::string reply;
    try {
        reply = body.readAll(kLongestErrorReply);
    } catch (const Poco::Exception&) {
        reply.clear();
    }
    throw RefusedByService(response.getStatus(), reply);
}

// A download's content is what the service stored: asked for as it is (HTTP takes any coding
// as acceptable when none is named), and refused when a front between the two compressed it.
void askForContentAsStored(Connection& connection) { connection.setHeader("Accept-Encoding", "identity"); }

std::string mediaTypeOf(const std::string& contentType) {
    return Poco::toLower(Poco::trim(contentType.substr(0, contentType.find(';'))));
}

// A front between the library and the service answers with a page of its own (maintenance, a
// captive portal) where the content should be. Content travels under the type it was stored
// with, so a page is the content only of a document recorded as a page. (Its length is no
// test: the document may have changed since the session recorded it.)
void requireContentAsStored(const Poco::Net::HTTPResponse& response, const Document& document) {
    const std::string coding = Poco::trim(response.get("Content-Encoding", ""));
    if (!coding.empty() && Poco::icompare(coding, "identity") != 0) {
        throw Poco::DataFormatException("The content came with a coding it was not asked for", coding);
    }
    const std::string type = mediaTypeOf(response.get("Content-Type", ""));
    if ((type == "text/html" || type == "application/xhtml+xml") && mediaTypeOf(document.mimeType) != type) {
        throw Poco::DataFormatException("A page came in place of the content", type);
    }
}

// The content that arrived against the length the reply announced.
void requireAnnouncedLength(std::uint64_t arrived, std::uint64_t announced, bool moreWaiting) {
    if (arrived < announced) throw Poco::DataException("The content is shorter than announced");
    if (arrived > announced || moreWaiting) throw Poco::DataException("The content is longer than announced");
}

// The reply streams swallow transport errors and keep them with the session; a read or write
// that went wrong is reported with the cause when there is one.
void rethrowTransportFailure(Connection& connection) {
    auto session = connection.getUnderlyingSession();
    if (!session.isNull() && session->networkException() != nullptr) session->networkException()->rethrow();
}

// The body of an upload, written straight to the connection's socket once the request head
// has gone out. POCO's request stream hands the socket 4 KiB at a time, one TLS record and one
// system call each; the 32 KiB chunks of a transfer go out whole instead, which is what keeps
// uploads at the speed of other clients. The caller keeps to the announced length.
class SocketSink : public std::streambuf {
public:
    explicit SocketSink(Poco::Net::StreamSocket& socket) : socket_(socket) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        constexpr std::streamsize kMostPerSend = 1 << 30;  // sendBytes counts in int
        std::streamsize sent = 0;
        while (sent < count) {
            const int step = static_cast<int>(std::min(count - sent, kMostPerSend));
            const int written = socket_.sendBytes(data + sent, step);
            if (written <= 0) break;
            sent += written;
        }
        return sent;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    Poco::Net::StreamSocket& socket_;
};

// HTTPSession keeps its read buffer to itself; the check for bytes past an announced length
// looks into it through this.
class SessionPeek : public Poco::Net::HTTPSession {
public:
    static int waiting(const Poco::Net::HTTPSession& session) { return (session.*&SessionPeek::buffered)(); }
};

// Whether bytes beyond the announced length came with the body: the server sent more content
// than it announced, so what was read is not the document it meant either. Only what has
// already arrived is looked at (the session's buffer and what TLS has decrypted); waiting for
// more would hang on a server that keeps the connection open.
bool moreThanAnnounced(Connection& connection) {
    auto session = connection.getUnderlyingSession();
    if (session.isNull()) return false;
    return SessionPeek::waiting(*session) > 0 || session->socket().available() > 0;
}

// Sends the request head (POCO keeps it in the request stream's buffer until flushed) and
// returns the socket for the body.
Poco::Net::StreamSocket& socketAfterHead(Connection& connection) {
    if (!connection.getSendStream().flush()) {
        rethrowTransportFailure(connection);
        throw Poco::Net::NetException("Cannot send the request head");
    }
    return connection.getUnderlyingSession()->socket();
}

// The stop the job's receiver answers to, if any.
std::shared_ptr<TransferStop> stopOf(const Transfer& job) {
    if (job.uploadEvents != nullptr) return job.uploadEvents->transferStop();
    if (job.downloadEvents != nullptr) return job.downloadEvents->transferStop();
    return nullptr;
}

// A connection whose sockets the transfer's stop can shut down.
std::shared_ptr<Connection> stoppableConnection(const Transfer& job, TransferStop::Member& member) {
    auto connection = ConnectionFactory::getInstance().getSecureConnection(job.userId);
    connection->onWatched([&member](ExchangeWatch::Ticket& ticket) { member.watch(ticket); });
    return connection;
}

void prepareUpload(Connection& connection, const Transfer& job, const std::string& clientId,
                   std::uint64_t contentLength) {
    connection.setUri(job.uri);
    connection.setHttpType(2);
    connection.setContentSize(contentLength);
    connection.setHeader("X-File-Name", job.fileName);
    if (!clientId.empty()) connection.setHeader("X-Client-Id", clientId);
    connection.setContentType("application/octet-stream");
}

}  // namespace

// The content of a download into memory, grown as it arrives rather than allocated from what
// the reply announces, and handed over as one array allocated with new[].
class TransferManager::Received {
public:
    // Room for `expected` bytes, but never more than a first step: an announced length is
    // only a promise. A promise the document's recorded length confirms (`confirmed`) gets its
    // room whole, so that the content is never copied and peaks at one buffer. The buffer
    // never grows past `most` bytes; the caller appends no more.
    Received(std::int64_t expected, std::int64_t most, bool confirmed)
        : most_(static_cast<std::size_t>(std::max<std::int64_t>(most, 1))) {
        constexpr std::int64_t kFirstStep = 1 << 20;
        const std::int64_t room = std::min(expected, most);
        grow(static_cast<std::size_t>(std::clamp<std::int64_t>(room, 1, confirmed ? std::max<std::int64_t>(room, 1) : kFirstStep)));
    }
    void append(const char* bytes, std::size_t count) {
        if (length_ + count > most_) throw Poco::RangeException("More content than the download takes");
        if (length_ + count > capacity_) grow(std::min(std::max(length_ + count, capacity_ * 2), most_));
        std::copy(bytes, bytes + count, data_.get() + length_);
        length_ += count;
    }
    unsigned char* release() { return data_.release(); }

private:
    void grow(std::size_t capacity) {
        std::unique_ptr<unsigned char[]> larger(new unsigned char[capacity]);
        std::copy(data_.get(), data_.get() + length_, larger.get());
        data_ = std::move(larger);
        capacity_ = capacity;
    }

    const std::size_t most_;
    std::unique_ptr<unsigned char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

TransferManager& TransferManager::getInstance() {
    // Never destroyed: a request made while the process exits, after the library has shut
    // down, still runs (and fails) through it.
    static TransferManager* const instance = new TransferManager;
    return *instance;
}

void TransferManager::uploadDocument(Transfer job, std::string clientId) {
    job.transferred = 0;
    TransferStop::Member member = TransferStop::join(stopOf(job), job.requestId);
    if (member.stopped()) return;  // called off before it began: its owner has answered
    Poco::Logger& logger = Poco::Logger::get(kLoggerName);
    const auto failure = guarded(logger, kTransferLog, kUploadFailureMessage, [&] {
        auto connection = stoppableConnection(job, member);
        refuseUnsafeHeaderName(job.fileName);
        // Throws for a missing file or a directory before anything is sent. The file is sent
        // as it is now, which is also the total progress tells: it may have changed while the
        // upload waited its turn.
        const std::uint64_t fileSize = std::filesystem::file_size(job.path);
        job.size = static_cast<std::int64_t>(fileSize);
        std::ifstream file(job.path, std::ios::binary);
        if (!file.is_open()) throw Poco::OpenFileException(job.path);
        // Without content the request head is all there is to send, so the file is known to
        // be empty still before it goes.
        if (fileSize == 0) {
            if (file.peek() != std::ifstream::traits_type::eof()) {
                throw Poco::DataException("The content is longer than announced");
            }
            member.lastByteGoes();
        }
        prepareUpload(*connection, job, clientId, fileSize);
        SocketSink socket(socketAfterHead(*connection));
        std::ostream sink(&socket);
        // A file that grows while it is sent fails before its last byte goes out: nothing
        // past the announced length reaches the connection, and the service, short of the
        // announced length, stores nothing. A failure reported is then never a stored object.
        if (fileSize == 0) {
            notifyUploadChunk(job);
        } else {
            copyStream(file, sink, job, fileSize, static_cast<std::int64_t>(fileSize), member);
        }
        // A file that shrank (or cannot be read) while it was sent would leave the service
        // waiting for the rest of the announced length.
        if (static_cast<std::uint64_t>(job.transferred) != fileSize) {
            throw Poco::ReadFileException("File changed while it was sent", job.path);
        }
        file.close();
        Document stored = readUploadReply(*connection);
        stored.localPath = job.path;
        stored.transferredLength = static_cast<std::uint64_t>(job.size);
        job.document = std::move(stored);
    });
    if (!failure) {
        shielded(logger, "onUploadCompleted()", [&] { notifyUploadCompletion(job); });
    } else if (!member.stopped()) {
        notifyUploadFailure(job, *failure);
    }
}

void TransferManager::uploadDocumentData(Transfer job, std::string clientId) {
    job.transferred = 0;
    TransferStop::Member member = TransferStop::join(stopOf(job), job.requestId);
    if (member.stopped()) return;  // called off before it began: its owner has answered
    Poco::Logger& logger = Poco::Logger::get(kLoggerName);
    const auto failure = guarded(logger, kMemoryUploadLog, kUploadFailureMessage, [&] {
        auto connection = stoppableConnection(job, member);
        refuseUnsafeHeaderName(job.fileName);
        if (job.size < 0 || (job.size > 0 && job.buffer == nullptr)) {
            throw Poco::InvalidArgumentException("No data to upload");
        }
        if (job.size == 0) member.lastByteGoes();
        prepareUpload(*connection, job, clientId, static_cast<std::uint64_t>(job.size));
        SocketSink socket(socketAfterHead(*connection));
        std::ostream sink(&socket);
        copyStreamFromByteArray(sink, job.buffer, job, member);
        Document stored = readUploadReply(*connection);
        stored.localPath = job.path;
        stored.transferredLength = static_cast<std::uint64_t>(job.size);
        job.document = std::move(stored);
    });
    if (!failure) {
        shielded(logger, "onUploadCompleted()", [&] { notifyUploadCompletion(job); });
    } else if (!member.stopped()) {
        notifyUploadFailure(job, *failure);
    }
}

void TransferManager::downloadDocument(Transfer job) {
    job.transferred = 0;
    TransferStop::Member member = TransferStop::join(stopOf(job), job.requestId);
    if (member.stopped()) return;  // called off before it began: its owner has answered
    Poco::Logger& logger = Poco::Logger::get(kLoggerName);
    const auto failure = guarded(logger, kTransferLog, kDownloadFailureMessage, [&] {
        auto connection = stoppableConnection(job, member);
        refuseUnsafeDownloadName(job.fileName);
        // A document without an id is fetched by the address the caller built (by name).
        connection->setUri(job.document.id != 0 ? contentAddress(job.document, job.streamNumber) : job.uri);
        connection->setHttpType(1);
        askForContentAsStored(*connection);
        connection->getSendStream();
        ReplyBody& reply = connection->receiveReply();
        std::istream& body = reply.stream();
        const Poco::Net::HTTPResponse& response = connection->getResponse();
        // An error page is never written as the file.
        requireSuccess(response, reply);
        requireContentAsStored(response, job.document);

        // The target stays as it is until the new content is complete. The temporary file is
        // this transfer's own, also when another download goes to the same target meanwhile.
        TemporaryFile temporary(job.path, incomplete_suffix);
        const bool announced = response.hasContentLength();
        const std::uint64_t total = announced ? static_cast<std::uint64_t>(response.getContentLength64())
                                              : static_cast<std::uint64_t>(job.size);
        copyStream(body, temporary.stream(), job, total, kUnbounded, member);
        temporary.close();
        // A failure discards the temporary file as it leaves.
        if (announced) {
            requireAnnouncedLength(temporary.size(), static_cast<std::uint64_t>(response.getContentLength64()),
                                   moreThanAnnounced(*connection));
        }
        // Never once stopped: the owner has told the caller the download failed.
        member.deliver(job.path, [&] { temporary.commit(); });
        job.document.localPath = job.path;
        job.document.transferredLength = static_cast<std::uint64_t>(job.size);
    });
    if (!failure) {
        shielded(logger, "onDownloadCompleted()", [&] { notifyDownloadCompletion(job); });
    } else if (!member.stopped()) {
        notifyDownloadFailure(job, *failure);
    }
}

void TransferManager::downloadDocumentData(Transfer job) {
    job.transferred = 0;
    TransferStop::Member member = TransferStop::join(stopOf(job), job.requestId);
    if (member.stopped()) return;  // called off before it began: its owner has answered
    Poco::Logger& logger = Poco::Logger::get(kLoggerName);
    // Held here until the receiver takes it: a failed download frees it.
    std::unique_ptr<unsigned char[]> content;
    // Set when the content is longer than the caller takes (not when it passes the
    // transport's cap, which is a failure like any other).
    bool pastLimit = false;
    const auto failure = guarded(logger, kTransferLog, kDownloadFailureMessage, [&] {
        auto connection = stoppableConnection(job, member);
        connection->setUri(contentAddress(job.document, job.document.streamId));
        connection->setHttpType(1);
        askForContentAsStored(*connection);
        connection->getSendStream();
        ReplyBody& reply = connection->receiveReply();
        std::istream& body = reply.stream();
        const Poco::Net::HTTPResponse& response = connection->getResponse();
        requireSuccess(response, reply);
        requireContentAsStored(response, job.document);

        // Bounded by what the caller takes, not by the recorded length: the document may have
        // changed since it was listed.
        const std::int64_t most = job.limit > 0 ? job.limit : ReplyBody::kLargestReply;
        const auto tooLarge = [&] {
            pastLimit = job.limit > 0;
            return ReplyBody::tooLarge(response, most);
        };
        const bool announced = response.hasContentLength();
        if (announced && response.getContentLength64() > most) throw tooLarge();
        const std::int64_t total = announced ? response.getContentLength64() : job.size;
        Received received(total, most, announced && total == job.size);
        if (!copyStreamtoByteArray(body, received, job, static_cast<std::uint64_t>(total), most, member)) {
            throw tooLarge();
        }
        if (announced) {
            requireAnnouncedLength(static_cast<std::uint64_t>(job.transferred),
                                   static_cast<std::uint64_t>(response.getContentLength64()),
                                   moreThanAnnounced(*connection));
        }
        job.size = job.transferred;
        content.reset(received.release());
    });
    if (!failure) {
        job.document.localPath = job.path;
        job.document.transferredLength = static_cast<std::uint64_t>(job.size);
        // Only a receiver can take the content; without one it is freed here.
        if (job.downloadEvents != nullptr) job.buffer = content.release();
        shielded(logger, "onDownloadCompleted()", [&] { notifyDownloadCompletionData(job); });
    } else {
        content.reset();
        if (member.stopped()) return;
        notifyDownloadFailure(job, pastLimit ? Failure{kTooLargeStatus, kTooLargeReason, kTooLargeMessage} : *failure);
    }
}

Document TransferManager::readUploadReply(Connection& connection) {
    const std::string reply = connection.receiveReply().readAll();
    requireSuccess(connection.getResponse(), reply);
    std::vector<Document> documents = XmlParser::xmlToDocuments(reply);
    if (documents.empty()) throw Poco::DataFormatException("The reply describes no document");
    return std::move(documents.front());
}

void TransferManager::copyStream(std::istream& source, std::ostream& sink, Transfer& job, std::uint64_t total,
                                 std::int64_t most, TransferStop::Member& member) {
    // One byte over a chunk: see the read near the bound.
    std::vector<char> chunk(static_cast<std::size_t>(CHUNK_SIZE) + 1);
    // good() turns false once a read meets the end of the data (eof), and also when the source
    // breaks (bad), so the loop cannot spin on a source that stops delivering.
    while (source.good()) {
        // The read that reaches the bound asks for one byte more than may come, a whole chunk
        // left included: a source that holds more shows it before the last byte is written,
        // never after it has gone.
        std::int64_t step = CHUNK_SIZE;
        if (most != kUnbounded && most - job.transferred <= CHUNK_SIZE) step = most - job.transferred + 1;
        source.read(chunk.data(), step);
        const std::streamsize got = source.gcount();
        if (most != kUnbounded && job.transferred + got > most) {
            throw Poco::DataException("The content is longer than announced");
        }
        member.throwIfStopped();
        if (job.direction == 1 && got > 0 && job.transferred + got == most) member.lastByteGoes();
        if (got > 0 && !sink.write(chunk.data(), got)) {
            throw Poco::WriteFileException("Cannot write the transferred content");
        }
        job.transferred += got;
        if (job.direction == 1) {
            notifyUploadChunk(job);
        } else {
            notifyDownloadChunk(job, total);
        }
    }
    if (source.bad()) throw Poco::ReadFileException("Cannot read the transferred content");
    if (!sink.flush()) throw Poco::WriteFileException("Cannot write the transferred content");
}

bool TransferManager::copyStreamtoByteArray(std::istream& source, Received& content, Transfer& job,
                                            std::uint64_t total, std::int64_t most, TransferStop::Member& member) {
    job.transferred = 0;
    std::vector<char> chunk(static_cast<std::size_t>(CHUNK_SIZE));
    while (source.good()) {
        // One byte more than may come tells a reply that ends at the bound from a longer one.
        source.read(chunk.data(), std::min(CHUNK_SIZE, most - job.transferred + 1));
        const std::streamsize got = source.gcount();
        if (job.transferred + got > most) return false;
        if (got == 0) break;
        member.throwIfStopped();
        content.append(chunk.data(), static_cast<std::size_t>(got));
        job.transferred += got;
        notifyDownloadChunk(job, total);
    }
    if (source.bad()) throw Poco::ReadFileException("Cannot read the transferred content");
    return true;
}

void TransferManager::copyStreamFromByteArray(std::ostream& sink, const unsigned char* buffer, Transfer& job,
                                              TransferStop::Member& member) {
    const char* const bytes = reinterpret_cast<const char*>(buffer);
    // Two writes, so that a stop before the last chunk still finds the upload incomplete.
    const std::int64_t lastChunk = std::min(job.size, CHUNK_SIZE);
    const std::int64_t before = job.size - lastChunk;
    if (before > 0 && !sink.write(bytes, before)) {
        throw Poco::WriteFileException("Cannot write the transferred content");
    }
    if (lastChunk > 0) {
        member.lastByteGoes();
        if (!sink.write(bytes + before, lastChunk)) {
            throw Poco::WriteFileException("Cannot write the transferred content");
        }
    }
    if (!sink.flush()) throw Poco::WriteFileException("Cannot write the transferred content");
    job.transferred += job.size;
    notifyUploadChunk(job);
}

void TransferManager::notifyUploadChunk(Transfer& job) {
    if (job.uploadEvents == nullptr) return;
    job.uploadEvents->onChunkSent(job.document, static_cast<std::uint64_t>(job.transferred),
                                  static_cast<std::uint64_t>(job.size), job.requestId);
}

void TransferManager::notifyDownloadChunk(Transfer& job, std::uint64_t total) {
    if (job.downloadEvents == nullptr) return;
    job.downloadEvents->onChunkReceived(job.document, static_cast<std::uint64_t>(job.transferred), total,
                                        job.requestId);
}

void TransferManager::notifyUploadCompletion(Transfer& job) {
    if (job.uploadEvents == nullptr) return;
    job.uploadEvents->onUploadCompleted(job.document, job.userId, job.requestId);
}

void TransferManager::notifyDownloadCompletion(Transfer& job) {
    if (job.downloadEvents == nullptr) return;
    job.downloadEvents->onDownloadCompleted(job.document, job.userId, job.document.localPath, job.requestId);
}

void TransferManager::notifyDownloadCompletionData(Transfer& job) {
    if (job.downloadEvents == nullptr) return;
    job.downloadEvents->onDownloadCompleted(job.document, job.userId, job.buffer, job.requestId);
}

void TransferManager::notifyUploadFailure(Transfer& job, const Failure& failure) {
    if (job.uploadEvents == nullptr) return;
    shielded(Poco::Logger::get(kLoggerName), "onUploadFailed()", [&] {
        job.uploadEvents->onUploadFailed(job.document, job.requestId, failure.status, failure.reason,
                                         failure.message);
    });
}

void TransferManager::notifyDownloadFailure(Transfer& job, const Failure& failure) {
    if (job.downloadEvents == nullptr) return;
    shielded(Poco::Logger::get(kLoggerName), "onDownloadFailed()", [&] {
        job.downloadEvents->onDownloadFailed(job.document, job.requestId, failure.status, failure.reason,
                                             failure.message);
    });
}

}  // namespace NIMB
