// The favourite list and single readers agree, and every embedded web share belongs to the
// sharing user.
#include <stdexcept>

#include "ReaderFuzzing.h"

#include "parsers/XmlParser.h"

using vt::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vt::fuzzing::readReply(data, size, [](const std::string& reply) {
        const auto favorites = NIMB::XmlParser::xmlToFavorites(reply);
        for (const NIMB::Favorite& favorite : favorites) {
            // A favourite's access must be 1, 2 or 3; 0, which the web-share target lets through,
            // fails here.
            check(favorite.access >= 1 && favorite.access <= 3, "access out of range");
            for (const NIMB::Folder& folder : favorite.webShare.folders) {
                check(folder.ownerId == favorite.sharingUserId, "folder not owned by the sharer");
            }
        }
        // Only std::runtime_error is caught, as the sign of an absent entry; Poco exceptions do
        // not derive from it and pass on to readReply.
        try {
            const NIMB::Favorite first = NIMB::XmlParser::xmlToFavorite(reply);
            // The empty test comes first because front() on an empty list is undefined.
            check(!favorites.empty() && first.id == favorites.front().id, "single and list differ");
        } catch (const std::runtime_error& error) {
            check(favorites.empty(), "missing favourite reported for a non-empty list");
            // Comparing the whole text makes any other runtime_error fail, even with an empty
            // list.
            check(std::string(error.what()) == "[WebShareParser] Missing favorite", "wrong text");
        }
    });
}
