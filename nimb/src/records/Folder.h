#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/BXData.h"

namespace NIMB {

// A folder as the service describes it. Readers return folder trees flat, so `children` is
// normally empty.
class Folder : public BXData {
public:
    Folder();
    // Sets name, lowerName and folderName from `name`.
    explicit Folder(std::string name);
    ~Folder() override;

    Folder(const Folder&) = default;
    Folder(Folder&&) = default;
    Folder& operator=(const Folder&) = default;
    Folder& operator=(Folder&&) = default;

    // Orders in place by "title" (lowerName) or "updated"; any other key gives ascending
    // "title" order whatever `ascending` says. Equal folders keep no particular order.
    static void sort(std::vector<Folder>& folders, std::string key, bool ascending);

    // Byte order of lowerName, so "title" ordering ignores the case of A-Z and never looks
    // at `name`.
    static bool compareName(const Folder& first, const Folder& second);
    static bool compareNameDesc(const Folder& first, const Folder& second);
    static bool compareUpdated(const Folder& first, const Folder& second);
    static bool compareUpdatedDesc(const Folder& first, const Folder& second);

    bool operator<(const Folder& other) const;
    bool operator>(const Folder& other) const;

    std::string description;
    std::string aclTag;
    std::int32_t access = 0;  // owner's access bits
    std::uint64_t id = 0;
    std::uint64_t parentId = 0;
    std::uint64_t oldParentId = 0;
    std::uint64_t ownerId = 0;
    std::uint64_t rootFolderId = 0;  // set for pushed folder events only
    std::string system;              // system kind of the folder, empty for ordinary folders
    std::string folderName;
    std::string path;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC, like every time below
    std::uint64_t updated = 0;
    std::uint64_t deleted = 0;
    std::vector<Folder> children;
};

}  // namespace NIMB
