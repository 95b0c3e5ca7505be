#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "records/BXData.h"
#include "records/Document.h"
#include "records/Folder.h"

namespace NIMB {

// A publication (web share) of one folder or document. The base name stays empty; the
// share's own name is `shareName`.
class WebShare : public BXData {
public:
    WebShare();
    ~WebShare() override;

    WebShare(const WebShare&) = default;
    WebShare(WebShare&&) = default;
    WebShare& operator=(const WebShare&) = default;
    WebShare& operator=(WebShare&&) = default;

    std::uint64_t id = 0;
    std::uint64_t userId = 0;  // the publishing user
    std::string shareName;
    std::string description;
    std::uint32_t visibility = 1;  // 1 public, 2 friends, 3 private, 4 invited
    std::uint32_t access = 0;      // 1 read, 2 update, 3 create; 0 when not given
    std::string password;
    std::string type;
    std::uint64_t created = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t updated = 0;
    std::string createdState;
    std::vector<Folder> folders;
    std::vector<Document> documents;
};

// Diagnostic text form, one "label=value" line per field. The password is never written in
// clear: a set password shows as "***", an empty one as nothing, so logs can still tell the two
// apart.
std::ostream& operator<<(std::ostream& out, const WebShare& share);

}  // namespace NIMB
