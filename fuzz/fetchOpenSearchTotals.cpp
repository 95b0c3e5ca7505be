// The totals reader works from parse events; it must agree with a plain walk of the parsed
// tree, including what it leaves untouched and when it throws.
#include "ReaderFuzzing.h"

#include <locale>
#include <sstream>

#include <Poco/DOM/Element.h>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"

using NIMB::XmlReading;
using vt::fuzzing::check;

namespace {

// Nonzero, so that a total nobody wrote can be told apart from a total read as 0.
constexpr std::uint64_t kUnset = 0x5eed;

struct Totals {
    bool complete = false;
    std::uint64_t values[3] = {kUnset, kUnset, kUnset};
};

// The first "atom:feed"'s OpenSearch children read from the tree, each number with the
// standard stream extraction the reader's own number rule stands in for.
Totals fromTree(const std::string& reply) {
    Totals totals;
    XmlReading::DocumentPtr document = XmlReading::parse(reply);
    const Poco::XML::Element* feed = XmlReading::firstElementByName(document.get(), "atom:feed");
    // Without a feed the expected outcome is incomplete with all three values still kUnset, so the
    // reader must not write zeros here.
    if (feed == nullptr) {
        return totals;
    }
    // Counts matching elements, not distinct names: three totalResults end the walk with found at
    // 3 and complete true, the last one's number in slot 0, and slots 1 and 2 still kUnset.
    int found = 0;
    for (const Poco::XML::Node* child = feed->firstChild(); child != nullptr && found < 3;
         child = child->nextSibling()) {
        if (!XmlReading::isElement(child) || child->namespaceURI() != NIMB::XmlNamespaces::OS) {
            continue;
        }
        const std::string& name = child->localName();
        const int slot = name == "totalResults" ? 0
                         : name == "startIndex" ? 1
                         : name == "itemsPerPage" ? 2
                                                  : -1;
        if (slot < 0) {
            continue;
        }
        ++found;
        // Blank text leaves the slot at kUnset because extraction never begins, while "abc" stores
        // 0 and a number too large stores the maximum; the reader has to match each case.
        std::istringstream in(XmlReading::innerText(child));
        // Keeps a global locale's digit grouping out of the number.
        in.imbue(std::locale::classic());
        in >> totals.values[slot];
    }
    totals.complete = found == 3;
    return totals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    Totals read;
    bool readThrew = false;
    try {
        read.complete = NIMB::XmlParser::fetchOpenSearchTotals(reply, read.values[0],
                                                               read.values[1], read.values[2]);
    } catch (const Poco::Exception&) {
        // Only a POCO exception counts as a refusal; any other type escapes and ends the run.
        readThrew = true;
    }
    Totals expected;
    bool treeThrew = false;
    try {
        expected = fromTree(reply);
    } catch (const Poco::Exception&) {
        treeThrew = true;
    }
    check(readThrew == treeThrew, "one reading threw, the other did not");
    if (!readThrew) {
        check(read.complete == expected.complete, "completeness differs from the tree");
        for (int i = 0; i < 3; ++i) {
            check(read.values[i] == expected.values[i], "a total differs from the tree");
        }
    } else {
        // The reader may hand over totals only once the whole reply has parsed, so malformed text
        // after a good totalResults must still leave kUnset in place.
        for (int i = 0; i < 3; ++i) {
            check(read.values[i] == kUnset, "a failed reading changed the caller's totals");
        }
    }
    return 0;
}
