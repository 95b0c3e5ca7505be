#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/KeyValues.h"

namespace VTN {

// Where this session's own requests about one item stand in the service's order of changes.
//
// The push ports carry every change of the user, this session's own among them, in the order
// the service made them; and the service carries out one session's requests about an item in
// the order they went (each waits for the answer to the one before). So while a request of
// this session has not come back on the ports, a change of another client that they carry
// was made before it: what that change says about the fields the request sets is not the
// item's latest, whichever answer comes first. It is kept instead, as what those fields go
// back to if the request is refused; once the request comes back, it is forgotten. Fields no
// waiting request sets take the other client's change at once.
//
// Bounded: past kMostAwaited requests of one item the earliest is let go (a session whose
// own changes never come back, having no push port, keeps no more than that).
//
// A plain value; its owner (the item) guards it with its own lock.
class ServiceOrder {
public:
    // kNameCarried marks a request that sends the name the item has when it is made, which
    // the service then takes (a save, a container's move): it sets the name, but carries it
    // rather than choosing it. Made while an earlier rename was out, it carries that rename's name; when the rename
    // is refused it sends the name the refusal puts back instead, so that refusal hands the
    // name back as if the carrying request were not waiting.
    enum Field : unsigned { kName = 1, kPlace = 2, kKeyValues = 4, kNameCarried = 8 };
    // How the ports tell of a request's change: a change of the item where it stands (a
    // rename), its arrival in another container, its addition (a restore), or a change of its
    // data (a save, a creation that replaces it), which the service tells naming no client, so
    // that every session hears it and takes the first one for its own. Other changes of this
    // session (a creation, a removal) settle no request.
    enum class Shown { Replaced, Moved, Added, Data };
    static constexpr std::size_t kMostAwaited = 256;

    // What a refusal puts back: the service's values of the fields the refused request set
    // and no later request sets.
    struct Kept {
        std::optional<std::string> name;
        std::optional<std::uint64_t> parentId;
        // The refused request set the key values and no later one does: they go back to
        // `keyValues`, what the service holds (another client's, told since the request was
        // built; else those an earlier refused save passed on; else the snapshot's).
        bool keyValuesBack = false;
        std::optional<NIMB::KeyValueMap> keyValues;
        // What the service holds of the name and the place once the refusal is applied,
        // whatever later requests will set: what the requests made while the refused one was
        // out go with in place of the values it set.
        std::string nameHeld;
        std::uint64_t parentHeld = 0;
    };

    // A request of this session setting `fields`, in the order the requests go.
    void requestOut(std::uint64_t operationId, unsigned fields, Shown shownAs);
    // One of this session's changes of the item came back on the ports: the earliest waiting
    // request, when it is of that kind, is now in its place among the others' changes.
    void shown(Shown kind);
    // Whether the next request to come back on the ports is of that kind: one of this
    // session's changes told otherwise is no longer awaited (refused, or its answer lost), and
    // is the service's as another client's is.
    bool nextShownAs(Shown kind) const { return !awaited_.empty() && awaited_.front().shownAs == kind; }
    // Whether the ports told that request's change back naming this session's client: the
    // service made it, whatever its answer says (a gateway's timeout, a cut connection, the
    // library's own deadline lose an answer after the change). A change of data names no
    // client, and is no such word. A failure asks once: it is forgotten then.
    bool toldBack(std::uint64_t operationId);
    // The request, setting `fields` and built at `builtAt` (ItemInternal::editClock), was
    // refused: it never comes back. `name`, `parentId` and `keyValues` are the item's before
    // it (its snapshot): what the service holds of the fields it set, unless another client's
    // change kept meanwhile says otherwise. A field a later request sets too keeps that value
    // for the later one's refusal (whose snapshot shows the refused edit); the others are
    // handed back. A request no longer waiting was let go from the front (taken for a change
    // the ports told, or past the bound): every waiting one came after it.
    Kept refused(std::uint64_t operationId, unsigned fields, const std::string& name,
                 std::uint64_t parentId, const NIMB::KeyValueMap& keyValues,
                 std::uint64_t builtAt);

    // Another client's change of the name or the place: true when it is the latest (the
    // caller applies it); false when a waiting request sets that field, and it is kept.
    bool othersName(const std::string& name);
    bool othersPlace(std::uint64_t parentId);
    // The same for the key values a change of the document's data carries, told at `tick`.
    // Once this session has saved key values, the latest told are kept, whether taken or
    // not: the ports name no client for such a change, so the first one told while a save
    // waits is taken for that save (see shown), and only the save's refusal tells it was
    // another client's; a refused save built before them puts them back.
    bool othersKeyValues(const NIMB::KeyValueMap& values, std::uint64_t tick);

    // Whether a request of this session setting `field` has not come back on the ports: a
    // change they tell now was made before it at the service.
    bool awaits(unsigned field) const;
    // How many requests of this session have not come back on the ports.
    std::size_t awaitedCount() const { return awaited_.size(); }
    // Whether that request has not come back on the ports (nor been refused, nor let go).
    bool awaitsRequest(std::uint64_t operationId) const;
    // The item was out of the cache, where the ports' news of it went unheard: no waiting
    // request is known to be still to come back. One that is reads, when told, as another
    // client's change to the value it set, and stands unless a later request sets that field.
    void forgetAwaited();

private:
    struct Request {
        std::uint64_t operationId = 0;
        unsigned fields = 0;
        Shown shownAs = Shown::Replaced;
    };

    // Oldest first. A vector, which allocates nothing until the first request: an item
    // rarely has more than a few out.
    std::vector<Request> awaited_;
    // Requests whose change the ports told back naming this client, until a failure's answer
    // asks (toldBack); a success never asks, and its id stays until later ones push it out.
    // One session sends one request about an item at a time, each after the answer to the one
    // before, so the last few are all a failure can ask about.
    static constexpr std::size_t kMostToldBack = 8;
    std::vector<std::uint64_t> toldBack_;
    std::optional<std::string> nameBefore_;
    std::optional<std::uint64_t> parentBefore_;
    // The latest key values told of the item since its first save, and when.
    bool savesKeyValues_ = false;
    struct Told {
        NIMB::KeyValueMap values;
        std::uint64_t tick = 0;
    };
    std::optional<Told> keyValuesTold_;
    // What the service holds of the key values before the earliest waiting save, passed on
    // by a refused save made before it.
    std::optional<NIMB::KeyValueMap> keyValuesBefore_;
};

}  // namespace VTN
