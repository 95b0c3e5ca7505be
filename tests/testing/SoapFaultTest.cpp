#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/NodeList.h>

#include <map>

#include "LocalService.h"

namespace {

struct ReadFault {
    std::string faultString;
    std::map<std::string, std::string> detailAttributes;
    std::string detailText;
};

// Reads the fault the way the client's fault reader does: by qualified names, taking the
// node after the first child of "detail" as the detail node.
ReadFault readFault(const std::string& text) {
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(text);
    Poco::AutoPtr<Poco::XML::NodeList> faults = document->getElementsByTagName("SOAP-ENV:Fault");
    EXPECT_EQ(1u, faults->length());
    ReadFault read;
    for (Poco::XML::Node* child = faults->item(0)->firstChild(); child != nullptr;
         child = child->nextSibling()) {
        if (child->nodeName() == "faultstring") {
            read.faultString = child->innerText();
        } else if (child->nodeName() == "detail") {
            Poco::XML::Node* first = child->firstChild();
            Poco::XML::Node* detail = first != nullptr ? first->nextSibling() : nullptr;
            // attributes() hands over a new reference, so it is taken once into an AutoPtr.
            Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes =
                detail != nullptr ? detail->attributes() : nullptr;
            if (attributes.isNull()) {
                ADD_FAILURE() << "no detail node with attributes";
                continue;
            }
            read.detailText = detail->innerText();
            for (unsigned long i = 0; i < attributes->length(); ++i) {
                read.detailAttributes[attributes->item(i)->nodeName()] =
                    attributes->item(i)->nodeValue();
            }
        }
    }
    return read;
}

TEST(SoapFault, HasTheShapeTheFaultReaderReads) {
    const ReadFault fault =
        readFault(vt::testing::soapFault(403, "Forbidden", "Access denied", "No rights here"));
    EXPECT_EQ("Forbidden", fault.faultString);
    EXPECT_EQ("403", fault.detailAttributes.at("code"));
    EXPECT_EQ("Access denied", fault.detailAttributes.at("description"));
    EXPECT_EQ("No rights here", fault.detailText);
}

// What every answer of the service writes its texts with: a parser gives back tabs and line
// breaks as they were, in attribute values (where raw ones become blanks) and in text (where
// a raw carriage return becomes a line feed).
TEST(SoapFault, KeepsTabsAndLineBreaksInAttributesAndText) {
    const std::string awkward = "\ta\tb\nc\rd\r\ne\n";
    const ReadFault fault = readFault(vt::testing::soapFault(500, awkward, awkward, awkward));
    EXPECT_EQ(awkward, fault.faultString);
    EXPECT_EQ(awkward, fault.detailAttributes.at("description"));
    EXPECT_EQ(awkward, fault.detailText);
}

TEST(SoapFault, EscapesTheTextsItCarries) {
    const std::string awkward = "a<b & \"c\" 'd'>";
    const ReadFault fault = readFault(vt::testing::soapFault(500, awkward, awkward, awkward));
    EXPECT_EQ(awkward, fault.faultString);
    EXPECT_EQ(awkward, fault.detailAttributes.at("description"));
    EXPECT_EQ(awkward, fault.detailText);
}

}  // namespace
