/*
 * Implements the document record and its key/value store. The string overloads pack value and flag
 * into a KeyValue and forward to the overload that touches the map.
 */
#include "records/Document.h"

#include <utility>

namespace NIMB {

Document::Document() : BXData(ItemType::Document) {}

Document::Document(std::string document) : BXData(std::move(document), ItemType::Document) {}

Document::~Document() = default;

void Document::setKeyValue(std::string key, KeyValue value) {
    // try_emplace does nothing when the key exists: after setting "a" to "1", setting it to "2"
    // leaves "1".
    keyValues_.try_emplace(std::move(key), std::move(value));
}

void Document::setKeyValue(std::string key, std::string value, bool indexed) {
    setKeyValue(std::move(key), KeyValue(std::move(value), indexed));
}

void Document::addKeyValue(std::string key, std::string value, bool indexed) {
    addKeyValue(std::move(key), KeyValue(std::move(value), indexed));
}

void Document::addKeyValue(std::string key, KeyValue value) {
    keyValues_[std::move(key)] = std::move(value);
}

void Document::setKeyValues(KeyValueMap values) { keyValues_ = std::move(values); }

KeyValueMap Document::keyValues() const& { return keyValues_; }

// Leaves the document's own map in an unspecified state, so read the key values only once this
// way.
KeyValueMap Document::keyValues() && { return std::move(keyValues_); }

std::string Document::escapedName() const { return name; }

}  // namespace NIMB
