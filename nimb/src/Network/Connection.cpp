#include "Network/Connection.h"

#include <iostream>
#include <mutex>
#include <utility>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Timespan.h>

using Poco::Net::Context;
using Poco::Net::HTTPRequest;

std::atomic<bool> Connection::_ssl_manager_initialized{false};

namespace {

const Poco::Timespan kSessionTimeout(20, 0);
const char* const kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

std::string withoutLineBreaks(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') clean += c;
    }
    return clean;
}

// The process's TLS client defaults. The handler rejects every certificate that fails
// verification; with verification off (a host the caller chose) it is never consulted.
// No accept-all handler is ever installed: it would apply to every connection of the process.
void initialiseTlsDefaults(const Context::Ptr& context) {
    static std::once_flag once;
    if (Connection::_ssl_manager_initialized.load()) return;
    std::call_once(once, [&context] {
        Poco::Net::SSLManager::InvalidCertificateHandlerPtr rejecting(new Poco::Net::RejectCertificateHandler(false));
        Poco::Net::SSLManager::instance().initializeClient(nullptr, rejecting, context);
        Connection::_ssl_manager_initialized.store(true);
    });
}

}  // namespace

Connection::Connection(unsigned long userId)
    : request(HTTPRequest::HTTP_GET, "", Poco::Net::HTTPMessage::HTTP_1_1), userId(userId) {}

Connection::~Connection() = default;

void Connection::setHostName(const std::string& name) { hostName = name; }

void Connection::setUri(const std::string& uri) { request.setURI(uri); }

void Connection::setHttpType(unsigned int type) {
    switch (type) {
        case 2: request.setMethod(HTTPRequest::HTTP_POST); break;
        case 3: request.setMethod(HTTPRequest::HTTP_PUT); break;
        case 4: request.setMethod(HTTPRequest::HTTP_DELETE); break;
        case 5: request.setMethod(HTTPRequest::HTTP_HEAD); break;
        default: request.setMethod(HTTPRequest::HTTP_GET); break;
    }
}

void Connection::setContentType(const std::string& contentType) {
    request.setContentType(withoutLineBreaks(contentType));
}

void Connection::setHeader(const std::string& name, const std::string& value) {
    request.add(withoutLineBreaks(name), withoutLineBreaks(value));
}

void Connection::setBody(const std::string& text) { body = text; }

void Connection::setContentSize(unsigned long size) { contentSize = size; }

void Connection::setMaxRetries(unsigned int count) { maxRetries = count; }

void Connection::setDigestCredential(const std::string& userName, const std::string& password,
                                     const std::string& authInfo) {
    // The user name is quoted into the Authorization header.
    credentials.setUsername(withoutLineBreaks(userName));
    credentials.setPassword(password);
    authParams.clear();
    try {
        authParams.fromAuthInfo(authInfo);
    } catch (const Poco::Exception&) {
        // A challenge that does not parse leaves the request unauthenticated; the service's
        // answer (401) then reaches the callback like any other reply.
        authParams.clear();
    }
}

void Connection::setDelegate(NIMB::EventProtocol* receiver) {
    delegate = receiver;
    if (receiver != nullptr) setHeader("X-Client-Id", receiver->getXClientId());
}

void Connection::setCallback(ResultCallback function) { callback = std::move(function); }

HTTPRequest& Connection::getRequest() { return request; }

Poco::Net::HTTPResponse& Connection::getResponse() { return response; }

std::uint64_t Connection::getUserId() const { return userId; }

unsigned int Connection::getRetriesCount() const { return retriesCount; }

Connection::ResultCallback Connection::getCallback() const { return callback; }

Poco::SharedPtr<Poco::Net::HTTPSClientSession> Connection::getUnderlyingSession() const {
    return underlyingSession;
}

Context::Ptr Connection::makeContext() const {
    Context::Params params;
    params.verificationMode = customHost ? Context::VERIFY_NONE : Context::VERIFY_RELAXED;
    params.verificationDepth = 9;
    params.loadDefaultCAs = !customHost;
    params.cipherList = kCipherList;
    Context::Ptr context = new Context(Context::CLIENT_USE, params);
    if (!customHost) {
        // OpenSSL checks the host name as part of chain verification, so a mismatch fails the
        // handshake like an unknown CA does. POCO's own after-the-fact check is switched off:
        // it skips loopback hosts and does not look at IP address SANs.
        context->enableExtendedCertificateVerification(false);
        X509_VERIFY_PARAM* verify = SSL_CTX_get0_param(context->sslContext());
        Poco::Net::IPAddress address;
        const int set = Poco::Net::IPAddress::tryParse(hostName, address)
                            ? X509_VERIFY_PARAM_set1_ip_asc(verify, hostName.c_str())
                            : X509_VERIFY_PARAM_set1_host(verify, hostName.c_str(), hostName.size());
        if (set != 1) {
            throw Poco::Net::SSLContextException("Cannot verify host name", hostName);
        }
        X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    }
    initialiseTlsDefaults(context);
    return context;
}

Poco::SharedPtr<Poco::Net::HTTPSClientSession> Connection::makeSession() const {
    Poco::SharedPtr<Poco::Net::HTTPSClientSession> session(
        new Poco::Net::HTTPSClientSession(hostName, 443, makeContext()));
    session->setTimeout(kSessionTimeout);
    session->setKeepAliveTimeout(kSessionTimeout);
    return session;
}

bool Connection::send() {
    // Built inside the attempt so that a failing TLS set-up is reported like any other
    // transport failure; after a failure the same session reconnects.
    Poco::SharedPtr<Poco::Net::HTTPSClientSession> session;
    for (;;) {
        std::string reply;
        // Set once the status line is in: from then on the service has taken the request,
        // so a failure is reported and the request is not sent a second time.
        bool replyStarted = false;
        try {
            if (session.isNull()) session = makeSession();
            request.setContentLength64(static_cast<Poco::Int64>(body.size()));
            if (authParams.has("realm")) credentials.authenticate(request, authParams);
            std::ostream& out = session->sendRequest(request);
            out << body;
            out.flush();
            NIMB::ReplyBody in(*session, request, response);
            replyStarted = true;
            reply = in.readAll();
        } catch (const Poco::Exception& e) {
            ++retriesCount;
            if (!session.isNull()) session->reset();
            if (!replyStarted && retriesCount < maxRetries) continue;
            // Also when a connection that already failed is sent again: every send ends in a report.
            ErrorHandler(e.name(), e.message(), e.code());
            return false;
        } catch (const std::exception& e) {
            // Not a transport failure (memory, a stream in a bad state): trying again would
            // not help, but the caller is still owed its one report.
            ++retriesCount;
            ErrorHandler("Exception", e.what(), 0);
            return false;
        }
        deliver(true, reply, static_cast<unsigned int>(response.getStatus()));
        return true;
    }
}

void Connection::deliver(bool ok, const std::string& text, unsigned int status) {
    if (!callback) return;
    // One-shot: taken out before the call, so that whatever happens inside, it never runs twice.
    ResultCallback function = std::move(callback);
    callback = nullptr;
    try {
        function(ok, text, status, delegate);
    } catch (const std::exception& e) {
        // The reply has been handed over; sending again would repeat a request the service
        // has already carried out. Reply handlers report their own failures.
        std::cerr << "Connection: result callback threw: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Connection: result callback threw" << std::endl;
    }
}

void Connection::ErrorHandler(const std::string& name, const std::string& message, int code) {
    deliver(false, "name:" + name + ";message:" + message + ";retries:" + std::to_string(retriesCount),
            9000u + static_cast<unsigned int>(code));
}

Poco::SharedPtr<Poco::Net::HTTPSClientSession> Connection::getSession() { return makeSession(); }

std::ostream& Connection::getSendStream() {
    request.setContentLength64(static_cast<Poco::Int64>(contentSize));
    if (authParams.has("realm")) credentials.authenticate(request, authParams);
    replyBody.reset();  // it reads the session about to be replaced
    underlyingSession = getSession();
    return underlyingSession->sendRequest(request);
}

NIMB::ReplyBody& Connection::receiveReply() {
    if (underlyingSession.isNull()) throw Poco::NullPointerException("No session to receive from");
    replyBody = std::make_unique<NIMB::ReplyBody>(*underlyingSession, request, response);
    return *replyBody;
}

std::istream& Connection::getReceiveStream() { return receiveReply().stream(); }

Poco::SharedPtr<Poco::Net::HTTPClientSession> Connection::getUnsecureSession() {
    Poco::SharedPtr<Poco::Net::HTTPClientSession> session(new Poco::Net::HTTPClientSession(hostName, 80));
    session->setTimeout(kSessionTimeout);
    session->setKeepAliveTimeout(kSessionTimeout);
    return session;
}
