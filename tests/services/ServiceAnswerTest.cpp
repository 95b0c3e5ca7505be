/*
 * Checks which HTTP replies count as the service's answer to a request and what text stands in for
 * a refused one. A ServiceAnswer is made for the kind of request, and its refusal method then
 * judges head, body and streaming flag, returning a reason or nothing. The table runs replies
 * through that decision; the last test checks the text built from such a reason and the reply.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <Poco/Net/HTTPResponse.h>

#include "services/ServiceAnswer.h"

namespace service_answer {
namespace {

using NIMB::ServiceAnswer;

// The header is placed as raw XML ahead of the body element, so a case can show that the body need
// not be the envelope's first child.
std::string envelope(const std::string& content, const std::string& header = "") {
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">" + header +
           "<SOAP-ENV:Body>" + content + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

const std::string kRenamed = envelope("<nmb:modifyFolderResponse xmlns:nmb=\"urn:s\">SUCCESS</nmb:modifyFolderResponse>");
const std::string kFault = envelope(
    "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>x</faultstring></SOAP-ENV:Fault>");
const std::string kPage = "<html><body><h1>Down for maintenance</h1></body></html>";

struct Case {
    const char* name;
    ServiceAnswer expected;
    int status;
    const char* contentType;  // nullptr: no Content-Type header
    std::string body;
    // The body is not at hand for streamed rows, so the content type has to decide. An empty
    // text/xml body is refused for SOAP when it is not streamed, but admitted when it is.
    bool streamed;
    bool admitted;
};

// Which replies are taken as the service's answer to a rename ("modifyFolder"), to a REST
// request and to a raw one.
TEST(ServiceAnswer, AdmitsTheServicesAnswersAlone) {
    const ServiceAnswer soap = ServiceAnswer::soap("modifyFolder");
    const ServiceAnswer rest = ServiceAnswer::rest();
    // With status 200, a SOAP request needs an envelope of the SOAP namespace holding either its
    // own action's response or a fault; a missing content type does not matter. REST goes by the
    // type instead: a page or an untyped text is refused, yet an empty body passes even as
    // text/html.
    const Case cases[] = {
        {"SoapResponse", soap, 200, "text/xml; charset=utf-8", kRenamed, false, true},
        {"SoapResponseUntyped", soap, 200, nullptr, kRenamed, false, true},
        {"SoapResponseAsSoapXml", soap, 200, "application/soap+xml", kRenamed, false, true},
        {"SoapResponseAfterAHeader", soap, 200, "text/xml", envelope("<r:modifyFolderResponse xmlns:r='urn:s'/>", "<SOAP-ENV:Header/>"), false, true},
        {"SoapFaultWith200", soap, 200, "text/xml", kFault, false, true},
        {"AnotherActionsResponse", soap, 200, "text/xml", envelope("<nmb:deleteFolderResponse xmlns:nmb='urn:s'/>"), false, false},
        {"EmptyEnvelope", soap, 200, "text/xml", envelope(""), false, false},
        {"BareResponseWithoutEnvelope", soap, 200, "text/xml", "<modifyFolderResponse>SUCCESS</modifyFolderResponse>", false, false},
        {"EnvelopeOfAnotherNamespace", soap, 200, "text/xml", "<e:Envelope xmlns:e='urn:other'><e:Body><modifyFolderResponse/></e:Body></e:Envelope>", false, false},
        {"PageForASoapRequest", soap, 200, "text/html", kPage, false, false},
        {"UntypedPageForASoapRequest", soap, 200, nullptr, kPage, false, false},
        {"NotXml", soap, 200, "text/xml", "<<this is not XML", false, false},
        {"EmptySoapReply", soap, 200, "text/xml", "", false, false},
        {"StreamedXmlForASoapRequest", soap, 200, "text/xml", "", true, true},
        {"StreamedPageForASoapRequest", soap, 200, "text/html", "", true, false},
        // A failure already, and reported with its status.
        {"ErrorPage", soap, 503, "text/html", kPage, false, true},
        {"RestXml", rest, 200, "application/xml", "<webshares/>", false, true},
        {"RestAtom", rest, 200, "application/atom+xml", "<feed/>", false, true},
        {"RestPlainText", rest, 200, "text/plain", "Webshare deleted", false, true},
        {"RestEmpty", rest, 204, nullptr, "", false, true},
        {"RestEmptyWith200", rest, 200, "text/html", "", false, true},
        {"RestPage", rest, 200, "text/html; charset=UTF-8", kPage, false, false},
        {"RestUntypedText", rest, 200, nullptr, "Webshare deleted", false, false},
        {"RestStreamedPage", rest, 200, "text/html", "", true, false},
        {"RawRequestPage", ServiceAnswer::anything(), 200, "text/html", kPage, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poco::Net::HTTPResponse head(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(c.status));
        if (c.contentType != nullptr) head.setContentType(c.contentType);
        const std::optional<std::string> why = c.expected.refusal(head, c.body, c.streamed);
        // An admitted reply has no reason, so has_value is the opposite of admitted. On a mismatch
        // the output shows the reason given.
        EXPECT_EQ(!why.has_value(), c.admitted) << why.value_or("admitted");
    }
}

// A refused reply reaches the reply guard as the transport's failure text: why, and the start
// of the reply, however long the reply.
TEST(ServiceAnswer, RefusalTextSaysWhyAndHoldsTheStartOfTheReply) {
    const std::string text = ServiceAnswer::refusalText("a reply of type text/html", kPage + std::string(5000, 'x'));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("name:Not the service's answer: a reply of type text/html;message:" + kPage, 0), 0u) << text;
    EXPECT_LT(text.size(), 1024u);
    // The closing marker must survive the shortening of the 5000 extra bytes, because
    // transportFields splits a text only when name, message and retries are all there.
    EXPECT_EQ(text.substr(text.size() - 10), ";retries:0");
}

}  // namespace
}  // namespace service_answer
