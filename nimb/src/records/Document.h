#pragma once

#include <cstdint>
#include <string>

#include "records/BXData.h"
#include "records/KeyValues.h"

namespace NIMB {

// A document (stored object) as the service describes it, with its key/value metadata.
class Document : public BXData {
public:
    Document();
    explicit Document(std::string name);
    ~Document() override;

    Document(const Document&) = default;
    Document(Document&&) = default;
    Document& operator=(const Document&) = default;
    Document& operator=(Document&&) = default;

    // setKeyValue keeps an existing key untouched; addKeyValue overwrites it.
    void setKeyValue(std::string key, KeyValue value);
    void setKeyValue(std::string key, std::string value, bool indexed);
    void addKeyValue(std::string key, std::string value, bool indexed);
    void addKeyValue(std::string key, KeyValue value);
    void setKeyValues(KeyValueMap values);
    KeyValueMap keyValues() const&;
    // A document on its way out hands its key values over instead of copying them.
    KeyValueMap keyValues() &&;

    // The name as it is; callers take the item name from here and expect no escaping.
    std::string escapedName() const;

    std::uint64_t id = 0;
    std::uint64_t folderId = 0;
    std::uint64_t ownerId = 0;
    std::uint64_t streamId = 0;  // 0 addresses the main content
    std::string atomId;
    std::string link;
    std::string mimeType;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC, like every time below
    std::uint64_t updated = 0;
    std::uint64_t deleted = 0;
    std::string description;
    std::int32_t access = 0;      // owner's access bits
    std::int32_t objectType = 0;  // 2 when the entry carries a category term
    std::uint64_t transferredLength = 0;
    std::uint64_t length = 0;
    std::string md5;
    std::string localPath;

private:
    KeyValueMap keyValues_;
};

}  // namespace NIMB
