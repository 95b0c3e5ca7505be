#pragma once

// Counts what this program allocates through operator new, outside the threads that mark
// themselves as the local service's (the service runs in the benchmark's process; what it
// holds is not the client's). Include it in one source file of a benchmark or a test program:
// it replaces the global allocation functions of that program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace countedheap {

// Set on the service's threads; their allocations are not the client's.
inline thread_local bool serviceThread = false;

// What the calling thread allocates while one of these lives is not counted either, nor its
// release: a benchmark's own samples, kept beside the heap they measure, are not the client's.
class NotTheClients {
public:
    NotTheClients() : was_(serviceThread) { serviceThread = true; }
    ~NotTheClients() { serviceThread = was_; }
    NotTheClients(const NotTheClients&) = delete;
    NotTheClients& operator=(const NotTheClients&) = delete;

private:
    bool was_;
};

inline std::atomic<std::size_t> heapInUse{0};
// The most `heapInUse` has been since it was last set.
inline std::atomic<std::size_t> heapPeak{0};

// Each block starts with a header that says how large it is and whether it was counted, so
// that a block made on one kind of thread and freed on the other leaves the count right.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
    bool counted;
};

inline void* allocate(std::size_t size) {
    auto* header =
        static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (size == 0 ? 1 : size)));
    if (header == nullptr) {
        throw std::bad_alloc();
    }
    header->size = size;
    header->counted = !serviceThread;
    if (header->counted) {
        const std::size_t now = heapInUse += size;
        std::size_t peak = heapPeak.load();
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return header + 1;
}

inline void release(void* block) {
    if (block == nullptr) {
        return;
    }
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->counted) {
        heapInUse -= header->size;
    }
    std::free(header);
}

}  // namespace countedheap

void* operator new(std::size_t size) { return countedheap::allocate(size); }

// GCC cannot see that this pair matches once it inlines them into a caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* block) noexcept { countedheap::release(block); }
void operator delete(void* block, std::size_t) noexcept { countedheap::release(block); }
