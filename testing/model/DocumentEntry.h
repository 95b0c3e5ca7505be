#pragma once

#include <string>

#include "model/StorageModel.h"

namespace vt::testing {

// A stored document as the service writes it: an Atom entry with its key values (indexed keys
// in the directory namespace, the others in the no-index namespace), in answers and in the
// changes the push ports carry alike. Stateless.
class DocumentEntry {
public:
    // The "atom:entry" element; its prefixes are declared by what holds it.
    static std::string xml(const StorageModel::DocumentRecord& document);
    // The pushed change of the document, carrying its entry: "addEntry" for one made or moved
    // in ("moving"), "replaceEntry" for a rename (naming the client that made it) or for a
    // change of its data (naming none), "removeEntry" for its removal.
    static std::string change(const std::string& action, bool moving, const std::string& client,
                              const StorageModel::DocumentRecord& document);
};

}  // namespace vt::testing
