// The metadata writer: whatever it writes for a map must, once the request body declares the
// prefixes, read back as the same metadata under the encoded keys, carriage returns included
// (written as references, so no line-end normalisation touches them) - or not parse at all
// (the writer passes other control characters through unchecked).
#include "ReaderFuzzing.h"

#include <fuzzer/FuzzedDataProvider.h>

#include "ServiceContract.h"
#include "parsers/XmlParser.h"

using NIMB::KeyValueMap;
using NIMB::XmlParser;
using vt::fuzzing::check;

namespace {

// Searchable keys that share a name with the entry's own "dc:" fields read back as those fields,
// not as metadata: the wire format gives them one element name.
bool isEntryField(const std::string& encodedKey, bool searchable) {
    return searchable && (encodedKey == "folder" || encodedKey == "childFolder" ||
                          encodedKey == "document" || encodedKey == "md5");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    KeyValueMap metadata;
    while (input.remaining_bytes() > 0 && metadata.size() < 16) {
        std::string key = input.ConsumeRandomLengthString(64);
        std::string value = input.ConsumeRandomLengthString(256);
        metadata[std::move(key)] = {std::move(value), input.ConsumeBool()};
    }
    const std::string xml = XmlParser::saveMetaData(metadata);
    check(xml == XmlParser::MetaDataMapToXml(metadata), "the two writers differ");
    for (const auto& [key, entry] : metadata) {
        const std::string encodedKey = XmlParser::xmlEncode(key, true);
        check(encodedKey.find_first_of("<>\"' .-:") == std::string::npos,
              "an encoded key holds a character it must not");
        check(XmlParser::xmlEncode(entry.first, false).find_first_of("<>\"'") == std::string::npos,
              "an encoded value holds a special character");
    }
    if (!XmlParser::isValidTag(metadata)) {
        return 0;
    }
    // Later keys win on the way back, also where two keys encode alike.
    KeyValueMap expected;
    for (const auto& [key, entry] : metadata) {
        const std::string encodedKey = XmlParser::xmlEncode(key, true);
        if (isEntryField(encodedKey, entry.second)) {
            return 0;
        }
        expected[encodedKey] = {entry.first, entry.second};
    }
    const std::string feed = std::string("<atom:feed xmlns:atom='http://www.w3.org/2005/Atom' ") +
                             "xmlns:dc='" + ServiceContract::kDirectoryNamespace + "' xmlns:ni='" +
                             ServiceContract::kNoIndexNamespace + "'><atom:entry>" + xml +
                             "</atom:entry></atom:feed>";
    std::vector<NIMB::Document> documents;
    try {
        documents = XmlParser::xmlToDocuments(feed);
    } catch (const Poco::Exception&) {
        return 0;  // a value the writer passed through is not XML text
    }
    check(documents.size() == 1, "the written entry did not read back");
    check(documents[0].keyValues() == expected, "metadata changed on the way back");
    return 0;
}
