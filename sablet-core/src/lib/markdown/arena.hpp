#pragma once
// Memory for one document's parser and tree, cut from large blocks and handed back whole: the tree
// is built once and dropped at once, so freeing it node by node (and the allocator merging the
// freed pieces) is work for nothing. Small pieces freed while the tree is built are used again.
// cmark's allocator carries no context, so the arena in use is the calling thread's latest; only
// that thread may use the parser and the tree, and the arena outlives every node cut from it.
// Under AddressSanitizer, memory that no piece holds (the rest of a block, pieces given back) is
// poisoned, so that misuse of the tree is still caught. Running out of memory aborts, as cmark's
// own allocator does.
#include <cmark-gfm.h>

#include <array>
#include <cstddef>
#include <vector>

namespace sablet::markdown {

class TreeArena {
public:
    TreeArena();
    ~TreeArena();
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    // The bytes of all its blocks.
    std::size_t held() const { return held_; }

    // The allocator to give cmark; it serves the calling thread's latest arena.
    cmark_mem* mem();

private:
    static constexpr std::size_t kAlign = 16;  // also the size of the header that holds a piece's capacity
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    static constexpr std::size_t kSmall = 1024;  // freed pieces up to this capacity are used again
    static thread_local TreeArena* current_;

    TreeArena* outer_;
    std::vector<void*> blocks_;
    std::size_t held_ = 0;
    char* next_ = nullptr;  // the free part of the last block, zeroed
    char* end_ = nullptr;
    char* last_ = nullptr;  // the latest piece cut from it, which can grow in place
    std::array<void*, kSmall / kAlign + 1> freed_{};  // by capacity, each linked through its first bytes

    static std::size_t rounded(std::size_t size);
    static std::size_t& capacity(void* piece);

    // A zeroed piece of at least `size` bytes.
    void* take(std::size_t size);
    void* grow(void* old, std::size_t size);
    void give_back(void* piece);

    static void* arena_calloc(std::size_t count, std::size_t size);
    static void* arena_realloc(void* old, std::size_t size);
    static void arena_free(void* piece);
};

}  // namespace sablet::markdown
