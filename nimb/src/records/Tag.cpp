/*
 * Builds items of type ItemType::Tag on top of BXData and keeps their key/value pairs in a map,
 * which callers fill through addKeyValue and read back only as copies.
 */
#include "records/Tag.h"

#include <utility>

namespace NIMB {

Tag::Tag() : BXData(ItemType::Tag) {}

Tag::Tag(std::string tag) : BXData(std::move(tag), ItemType::Tag) {}

Tag::~Tag() = default;

void Tag::addKeyValue(std::string key, std::string value, bool indexed) {
    addKeyValue(std::move(key), KeyValue(std::move(value), indexed));
}

void Tag::addKeyValue(std::string key, KeyValue value) {
    // try_emplace inserts nothing when the key is present: adding "a" with "1" and then "a" with
    // "2" leaves "1".
    keyValues_.try_emplace(std::move(key), std::move(value));
}

bool Tag::fetchKeyValue(const std::string& key, std::pair<std::string, KeyValue>& out) const {
    const auto found = keyValues_.find(key);
    if (found == keyValues_.end()) {
        return false;
    }
    out = *found;
    return true;
}

KeyValueMap Tag::keyValues() const { return keyValues_; }

void Tag::path(std::string value) { path_ = std::move(value); }

std::string Tag::path() const { return path_; }

std::string Tag::escapedName() const { return name; }

}  // namespace NIMB
