#include "parsers/XmlParser.h"

#include <Poco/Exception.h>
#include <Poco/XML/XMLException.h>

#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

void readDetail(const Poco::XML::Node* detailElement, Fault& fault) {
    const Poco::XML::Element* detail = XmlReading::firstChildElement(detailElement);
    if (detail == nullptr) {
        fault.number = 0;
        fault.code = 0;
        fault.description.clear();
        fault.detail.clear();
        return;
    }
    fault.detail = XmlReading::innerText(detail);
    XmlReading::forEachAttribute(detail, [&fault](const std::string& name,
                                                  const std::string& value) {
        if (name == "number") {
            fault.number = XmlReading::toInt32(value);
        } else if (name == "code") {
            fault.code = XmlReading::toInt32(value);
        } else if (name == "description") {
            fault.description = value;
        }
    });
}

// Fills `fault` from the first fault element of `document`, a later child of the same name
// overwriting an earlier one.
void readFault(const Poco::XML::Document* document, Fault& fault) {
    const Poco::XML::Element* faultElement =
        XmlReading::firstElementByName(document, "SOAP-ENV:Fault");
    if (faultElement == nullptr) {
        return;
    }
    XmlReading::forEachChildElement(faultElement, [&fault](const Poco::XML::Element* child) {
        const std::string& name = child->nodeName();
        if (name == "faultcode") {
            fault.faultcode = XmlReading::innerText(child);
        } else if (name == "faultstring") {
            fault.faultstring = XmlReading::innerText(child);
        } else if (name == "detail") {
            readDetail(child, fault);
        }
    });
}

}  // namespace

Fault XmlParser::parseForError(const std::string& reply) {
    Fault fault;
    // Every reply passes through here first and nearly all are answers: a body that cannot
    // hold a fault element reads as no fault without being parsed a first time.
    if (!XmlReading::mayHoldElement(reply, "SOAP-ENV:Fault")) {
        return fault;
    }
    try {
        XmlReading::DocumentPtr document = XmlReading::parse(reply);
        readFault(document.get(), fault);
    } catch (const Poco::XML::XMLException&) {
        fault.code = 0;
    }
    return fault;
}

Fault XmlParser::parseForError(Poco::AutoPtr<Poco::XML::Document> document) {
    if (document.isNull()) {
        throw Poco::NullPointerException("no document to read a fault from");
    }
    Fault fault;
    readFault(document.get(), fault);
    return fault;
}

}  // namespace NIMB
