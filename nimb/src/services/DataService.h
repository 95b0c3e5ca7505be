#pragma once

#include <cstdint>

#include "records/ItemFilter.h"
#include "services/ItemEventProtocol.h"

namespace NIMB {

// Keys of the loaders in the hub's map that have a name of their own; they are the item-type
// bits (0 is the folder-and-document loader, 8 the folder requests).
namespace DataServiceType {
inline constexpr int Document = 4;
inline constexpr int Tag = 16;
inline constexpr int Favorite = 64;
}  // namespace DataServiceType

// A loader of stored data: one page of a container, a container by path, a tag listing, the
// items of a favourite. Implementations hold no state; `load` and `search` send on the
// calling thread and return after the one report of every request they sent. The delegate
// must not be null.
class DataService {
public:
    virtual ~DataService() = default;

    virtual void load(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                      std::uint64_t requestId) = 0;
    virtual void search(std::uint64_t userId, ItemFilter filter, ItemEventProtocol* delegate,
                        std::uint64_t requestId) = 0;
};

}  // namespace NIMB
