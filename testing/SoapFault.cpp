#include <string>

#include "LocalService.h"
#include "ServiceContract.h"

namespace vt::testing {

std::string xmlEscaped(const std::string& text) {
    std::string result;
    for (char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            case '\'': result += "&apos;"; break;
            // A parser reads raw ones in an attribute as blanks, and a raw carriage return
            // anywhere as a line feed: references keep the text as it was stored.
            case '\t': result += "&#9;"; break;
            case '\n': result += "&#10;"; break;
            case '\r': result += "&#13;"; break;
            default: result += c;
        }
    }
    return result;
}

std::string soapFault(int code, const std::string& faultString, const std::string& description,
                      const std::string& detailText) {
    // The client takes the node after the first child of "detail" as the detail element, so
    // the line break before it is part of the shape, not decoration.
    return std::string(
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<SOAP-ENV:Body><SOAP-ENV:Fault>"
               "<faultcode>SOAP-ENV:Server</faultcode>"
               "<faultstring>") +
           xmlEscaped(faultString) +
           "</faultstring>"
           "<detail>\n<nmb:fault xmlns:nmb=\"" +
           ServiceContract::kServiceNamespace + "\" code=\"" + std::to_string(code) +
           "\" description=\"" + xmlEscaped(description) + "\">" + xmlEscaped(detailText) +
           "</nmb:fault>\n</detail>"
           "</SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

}  // namespace vt::testing
