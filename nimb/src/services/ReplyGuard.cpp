#include "services/ReplyGuard.h"

#include "Network/AnswerArrival.h"
#include "Network/ErrorText.h"
#include "parsers/XmlParser.h"

namespace NIMB {

ServiceError FailureWording::faultFields(const Fault& fault) {
    return ServiceError{static_cast<std::uint32_t>(fault.code), fault.description, fault.detail};
}

ServiceError FailureWording::transportFields(const ServiceReply& reply) {
    static constexpr char kName[] = "name:";
    static constexpr char kMessage[] = ";message:";
    static constexpr char kRetries[] = ";retries:";
    const std::string& text = reply.body;
    const std::size_t message = text.find(kMessage);
    // The last marker: the message itself may hold the words.
    const std::size_t retries = text.rfind(kRetries);
    if (text.rfind(kName, 0) != 0 || message == std::string::npos ||
        retries == std::string::npos || retries < message) {
        return ServiceError{reply.status, text, text};
    }
    const std::size_t nameStart = sizeof(kName) - 1;
    const std::size_t messageStart = message + sizeof(kMessage) - 1;
    std::string name = text.substr(nameStart, message - nameStart);
    std::string detail = text.substr(messageStart, retries - messageStart);
    // Many transport exceptions say everything in their name; their text is then the name.
    if (detail.empty()) {
        detail = name;
    }
    return ServiceError{reply.status, std::move(name), std::move(detail)};
}

const FailureWording& FailureWording::standard() {
    // Never destroyed: an operation may still report while the process exits.
    static const FailureWording& wording = *new FailureWording{
        [](const ServiceReply& reply) {
            ServiceError error = transportFields(reply);
            error.code = 0;
            return error;
        },
        [](const ServiceReply&, const Fault& fault) { return faultFields(fault); },
        {}};
    return wording;
}

ReplyGuard::ReplyGuard(FailureWording wording, ErrorReport reportError)
    : wording_(std::move(wording)), reportError_(std::move(reportError)) {}

void reportBegins() noexcept { AnswerArrival::announce(); }

void ReplyGuard::fail(const ServiceError& error) const noexcept {
    reportBegins();
    quietly([&] { reportError_(ServiceError{error.code, clipped(error.reason), clipped(error.message)}); });
}

std::string ReplyGuard::clipped(const std::string& text) { return ErrorText::clipped(text); }

ServiceError ReplyGuard::readerFailure(const ServiceReply& reply, const std::exception& error) {
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) {
        const std::string message = poco->message().empty() ? poco->displayText() : poco->message();
        return ServiceError{reply.status, poco->name(), message};
    }
    return ServiceError{reply.status, error.what(), error.what()};
}

bool ReplyGuard::admit(const ServiceReply& reply) const noexcept {
    reportBegins();
    try {
        if (reply.notTheAnswer()) {
            // Worded alike whatever the class: no class has a convention for it.
            fail(FailureWording::transportFields(reply));
            return false;
        }
        if (!reply.ok) {
            fail(wording_.transportFailure(reply));
            return false;
        }
        // The text form never throws for a body that is not XML: an HTML error page is
        // simply no fault, and the status decides below.
        const Fault fault = XmlParser::parseForError(reply.body);
        if (fault.code != 0) {
            fail(wording_.fault(reply, fault));
            return false;
        }
        if (reply.status < 200 || reply.status > 299) {
            fail(wording_.httpError
                     ? wording_.httpError(reply)
                     : ServiceError{reply.status, "HTTP status " + std::to_string(reply.status),
                                    reply.body});
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        // A wording or the fault reader threw; the reply still gets its one report.
        fail(readerFailure(reply, error));
    } catch (...) {
        fail(ServiceError{reply.status, "Unknown error", "Unknown error"});
    }
    return false;
}

}  // namespace NIMB
