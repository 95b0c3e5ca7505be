#pragma once

#include <cstdint>
#include <string>

#include "records/BXData.h"
#include "records/KeyValues.h"

namespace NIMB {

// An item found by a tag (key/value) search, with the tags it carries.
class Tag : public BXData {
public:
    Tag();
    explicit Tag(std::string name);
    ~Tag() override;

    Tag(const Tag&) = default;
    Tag(Tag&&) = default;
    Tag& operator=(const Tag&) = default;
    Tag& operator=(Tag&&) = default;

    // Unlike Document::addKeyValue, an existing key keeps its value and flag.
    void addKeyValue(std::string key, std::string value, bool indexed);
    void addKeyValue(std::string key, KeyValue value);
    // Fills `out` with the stored key and (value, indexed) and returns true when the key
    // exists; leaves `out` untouched otherwise.
    bool fetchKeyValue(const std::string& key, std::pair<std::string, KeyValue>& out) const;
    KeyValueMap keyValues() const;

    void path(std::string value);
    std::string path() const;

    // The name as it is, unescaped.
    std::string escapedName() const;

    std::uint64_t id = 0;  // the tag reader leaves the ids at 0
    std::uint64_t parentId = 0;
    std::uint64_t ownerId = 0;
    std::string atomId;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t updated = 0;
    std::uint64_t deleted = 0;
    std::string md5;

private:
    KeyValueMap keyValues_;
    std::string path_;
};

}  // namespace NIMB
