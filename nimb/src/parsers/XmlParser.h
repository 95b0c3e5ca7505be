#pragma once

#include <string>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>

#include "records/Fault.h"

namespace NIMB {

// The readers that turn the service's replies and pushed messages into records, one static
// function per kind of answer, grouped below by family (one source file per family,
// XmlParser<Family>.cpp). Every reader follows the shared reading rules of XmlReading and,
// unless its comment says otherwise, lets the parser's exceptions reach its caller.
//
// Stateless; safe for concurrent use.
class XmlParser {
public:
    // --- Faults (XmlParserFaults.cpp) ----------------------------------------------------
    // Reads the first "SOAP-ENV:Fault" of a reply. The detail node is the first element
    // child of "detail", so compact and indented replies read alike; a "detail" without an
    // element child leaves the detail fields empty. A reply is a fault only when the result's
    // `code` is not 0.
    //
    // Text form: never throws for a body that is not XML (an HTML error page, "SUCCESS", an
    // empty body); whatever was read before a parse failure is returned with `code` 0.
    static Fault parseForError(const std::string& reply);
    // Document form, for callers that go on to read the same document. Throws
    // Poco::NullPointerException for a null document.
    static Fault parseForError(Poco::AutoPtr<Poco::XML::Document> document);
};

}  // namespace NIMB
