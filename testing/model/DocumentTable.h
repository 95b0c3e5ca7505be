#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vt::testing {

// The documents of a storage model by id, with the documents of each container kept apart, so
// that what a listing or a query of a container walks is what that container holds, and their
// names, so that finding a document by name costs the same however full its container is.
//
// Thread safety: callers synchronise (the storage model holds its lock).
class DocumentTable {
public:
    using Metadata = std::map<std::string, std::pair<std::string, bool>>;  // key -> value, indexed

    struct Document {
        std::uint64_t id = 0;
        std::uint64_t folderId = 0;
        std::string name;
        std::string mimeType;
        std::uint64_t length = 0;
        std::uint64_t created = 0;
        std::uint64_t updated = 0;
        Metadata metadata;
        std::string category;
    };

    void add(Document document);
    Document* find(std::uint64_t id);
    const Document* find(std::uint64_t id) const;
    void erase(std::uint64_t id);
    // Moves a stored document to another container and names it `name` there; the only way a
    // stored document's container or name changes.
    void place(Document& document, std::uint64_t folderId, std::string name);
    // The documents of a container, by id.
    std::vector<const Document*> in(std::uint64_t folderId) const;
    // The document of a container with that name, the lowest id where several share it (a
    // move or a rename does not check names); nullptr for none.
    const Document* named(std::uint64_t folderId, const std::string& name) const;

    std::size_t size() const { return documents_.size(); }
    // The containers holding documents, by id.
    std::vector<std::uint64_t> folders() const;

private:
    void list(const Document& document);
    void unlist(const Document& document);

    std::map<std::uint64_t, std::unique_ptr<Document>> documents_;
    // The ids of each container's documents; a container without any has no entry.
    std::unordered_map<std::uint64_t, std::set<std::uint64_t>> byFolder_;
    // Per container, the ids of its documents of each name; no empty entries.
    std::unordered_map<std::uint64_t, std::unordered_map<std::string, std::set<std::uint64_t>>>
        byName_;
};

}  // namespace vt::testing
