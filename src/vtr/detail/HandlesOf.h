#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace vtr::detail {

// One public handle per internal object, in the same order; each handle takes over its
// object's pointer.
template <typename Handle, typename Peer>
std::vector<Handle> handlesOf(std::vector<std::shared_ptr<Peer>> peers) {
    std::vector<Handle> handles;
    handles.reserve(peers.size());
    for (auto& peer : peers) handles.emplace_back(std::move(peer));
    return handles;
}

}  // namespace vtr::detail
