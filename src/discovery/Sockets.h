#pragma once

#include <cstddef>
#include <vector>

namespace VTN {
namespace mdns {

// Socket descriptors owned together: destroying the list closes every one of them.
class Sockets {
public:
    Sockets() = default;
    ~Sockets();
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;

    // Takes ownership of `descriptor`.
    void add(int descriptor) { descriptors_.push_back(descriptor); }
    std::size_t size() const { return descriptors_.size(); }
    bool empty() const { return descriptors_.empty(); }
    int operator[](std::size_t index) const { return descriptors_[index]; }

private:
    std::vector<int> descriptors_;
};

}  // namespace mdns
}  // namespace VTN
