#pragma once

#include <cstdint>

#include "internal/items/ServiceOrder.h"

namespace NIMB {
class FileOperation;
class Folder;
class FolderOperation;
class ItemEventProtocol;
}  // namespace NIMB

namespace VTN {

class Object;

// One row per kind of request about one item (a container's or an object's creation, move,
// removal, rename, restore, key-value save, stream listing, upload): everything the session
// decides by the kind of request, from the call to its answer. The code that acts on a request
// asks its row and knows no kind by name.
//
// Immutable; safe for concurrent use.
struct ItemRequestKind {
    // What the cache shows of the request at the call, before the service has it: the item
    // carries its own edit already, and this puts it where the cache's listings show it (a
    // container or an object alike; only a container is added at the call).
    enum class ShownAtCall { Nothing, Added, Moved, Removed, Renamed };
    // How a request made while a move or rename of its item was out names the item once that
    // one was refused: the service finds the item where and as the refusal left it.
    enum class Follows {
        Nothing,    // it names no place of the item (a creation)
        Container,  // the container the item is in
        // a move: the container it leaves and its name (the service finds a moved document
        // by its name, and a container's move sends its name)
        SourceAndName,
        // a save: the document it is meant for, its name and its container
        DocumentNameAndContainer,
        // a restore: the container the item goes back into and the name it carries, which
        // the service gives the item
        ContainerAndName,
    };
    // What a success applies again over an answer asked for before it crossed the request.
    // `Restored`: the container itself, which an earlier removal's answer may have taken out
    // after the restore was shown.
    enum class AppliedAgain { Nothing, Name, Place, NameAndKeyValues, Restored };
    // What a refusal puts back, besides what the service holds of the fields the request set.
    // A place or name put back is remembered, so that what was made while it was out follows.
    enum class PutBack { Nothing, Name, Place, Deleted, IntoListings, KeyValues };

    std::uint32_t code;  // Change::k...
    const char* name;
    // What the request sets at the service (ServiceOrder::Field bits) for a container and for
    // an object, and how the push ports tell of it. A container's move and a save send the
    // name the item has when they are made, which the service takes. A removal sets nothing
    // that could be kept: what others change meanwhile is shown at once, and is gone with the
    // item if the removal goes through.
    unsigned containerFields;
    unsigned objectFields;
    ServiceOrder::Shown shownAs;
    ShownAtCall shownAtCall;
    Follows follows;
    AppliedAgain appliedAgain;
    PutBack putBack;
    // Writes a container's request of this kind into its operation; none for a kind no
    // container request has.
    void (*setUpFolder)(NIMB::FolderOperation& operation, const NIMB::Folder& folder,
                        std::uint64_t userId);
    // The same for an object's request, which carries its callback in its setup; none for a
    // kind that is no request of an object's own (its creation goes with its record, its
    // upload with the transfer).
    void (*setUpDocument)(NIMB::FileOperation& operation, const Object& object,
                          std::uint64_t userId, NIMB::ItemEventProtocol* callback);

    // How the request is refused, on the caller's thread and with "Error", when it is about
    // the account's root container: the code and text of the item error; code 0 where the
    // root may undergo it.
    struct RootRefusal {
        std::uint32_t code;
        const char* message;
    };
    RootRefusal refusedForRoot;

    unsigned fieldsSet(bool container) const { return container ? containerFields : objectFields; }
};

class ItemRequestKinds {
public:
    // The row of `code`; a row that sets, shows, follows and puts back nothing for a request
    // that is about no item's fields (a listing, a download, a request of the managers).
    static const ItemRequestKind& of(std::uint32_t code);
};

}  // namespace VTN
