#include <algorithm>
#include <new>

#include "core/channel.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zelvo {

namespace {

constexpr std::size_t kFirstBlock = 256 * 1024;
constexpr std::size_t kMaxBlock = 8 * 1024 * 1024;

char* allocate_block(std::size_t size) {
#ifdef __linux__
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (size >= 2 * 1024 * 1024) madvise(p, size, MADV_HUGEPAGE);  // advice only; failure is harmless
    return static_cast<char*>(p);
#else
    return new char[size];
#endif
}

void free_block(char* p, std::size_t size) noexcept {
#ifdef __linux__
    munmap(p, size);
#else
    (void)size;
    delete[] p;
#endif
}

}  // namespace

ChannelArena::~ChannelArena() {
    for (const Block& b : blocks_) free_block(b.data, b.size);
}

char* ChannelArena::allocate(std::size_t bytes) {
    bytes = (bytes + 3) & ~std::size_t{3};
    if (bytes > left_) {
        // Blocks grow with the list, so small lists stay small and large ones take few blocks.
        std::size_t size = blocks_.empty() ? kFirstBlock : std::min(kMaxBlock, blocks_.back().size * 2);
        size = std::max(size, bytes);
        char* block = allocate_block(size);
        blocks_.push_back({block, size});
        reserved_ += size;
        cur_ = block;
        left_ = size;
    }
    char* out = cur_;
    cur_ += bytes;
    left_ -= bytes;
    return out;
}

ChannelList make_channel_list(std::vector<Channel>&& records, std::shared_ptr<ChannelArena> arena) {
    auto* list = new std::vector<Channel>(std::move(records));
    // The arena goes only after the records that live in it.
    return ChannelList(list, [arena = std::move(arena)](const std::vector<Channel>* p) { delete p; });
}

}  // namespace zelvo
