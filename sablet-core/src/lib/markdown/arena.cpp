/*
 * Cuts zeroed pieces from 1 MiB blocks for cmark's three allocation callbacks, which find their
 * arena through a thread-local pointer. In front of each piece lies a 16-byte header with its
 * capacity, which growing and freeing read back. Small pieces given back go on a list for their
 * capacity and are taken from there before a block is cut; the blocks themselves are released by
 * the destructor.
 */
#include "markdown/arena.hpp"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sablet::markdown {

thread_local TreeArena* TreeArena::current_ = nullptr;

TreeArena::TreeArena() : outer_(current_) { current_ = this; }

// Arenas on one thread nest like a stack: the latest must be destroyed first, or current_ ends up
// naming the wrong one.
TreeArena::~TreeArena() {
    current_ = outer_;
    for (void* block : blocks_) std::free(block);
}

cmark_mem* TreeArena::mem() {
    static cmark_mem kMem = {&arena_calloc, &arena_realloc, &arena_free};
    return &kMem;
}

// At least 16, so that even an empty piece can hold the free list's link: 0 gives 16, 17 gives 32.
std::size_t TreeArena::rounded(std::size_t size) { return (std::max(size, kAlign) + kAlign - 1) / kAlign * kAlign; }

std::size_t& TreeArena::capacity(void* piece) { return *reinterpret_cast<std::size_t*>(static_cast<char*>(piece) - kAlign); }

void* TreeArena::take(std::size_t size) {
    std::size_t cap = rounded(size);
    if (cap <= kSmall && freed_[cap / kAlign]) {
        void* piece = freed_[cap / kAlign];
        ASAN_UNPOISON_MEMORY_REGION(piece, cap);
        freed_[cap / kAlign] = *static_cast<void**>(piece);
        // A reused piece still holds old bytes, while one cut from a block is zero from the
        // block's calloc.
        std::memset(piece, 0, cap);
        return piece;
    }
    std::size_t need = kAlign + cap;
    if (need > static_cast<std::size_t>(end_ - next_)) {
        bool own = need > kBlock / 4;  // a large piece gets a block of its own; the open one stays
        char* block = static_cast<char*>(std::calloc(1, own ? need : kBlock));
        if (block == nullptr) std::abort();  // as cmark's own allocator does
        blocks_.push_back(block);
        held_ += own ? need : kBlock;
        if (own) {
            capacity(block + kAlign) = cap;
            return block + kAlign;
        }
        ASAN_POISON_MEMORY_REGION(block, kBlock);
        next_ = block;
        end_ = block + kBlock;
    }
    ASAN_UNPOISON_MEMORY_REGION(next_, need);
    char* piece = next_ + kAlign;
    capacity(piece) = cap;
    next_ += need;
    last_ = piece;
    return piece;
}

void* TreeArena::grow(void* old, std::size_t size) {
    if (old == nullptr) return take(size);
    std::size_t& cap = capacity(old);
    if (size <= cap) return old;
    char* piece = static_cast<char*>(old);
    // Room is measured from the piece's own start: growing 32 bytes to 40 makes the capacity 48
    // and moves next_ on by 16.
    if (piece == last_ && rounded(size) <= static_cast<std::size_t>(end_ - piece)) {
        ASAN_UNPOISON_MEMORY_REGION(piece, rounded(size));
        cap = rounded(size);
        next_ = piece + cap;
        return old;
    }
    void* moved = take(size);
    std::memcpy(moved, old, cap);
    give_back(old);
    return moved;
}

void TreeArena::give_back(void* piece) {
    std::size_t cap = capacity(piece);
    if (cap > kSmall) return;
    if (piece == last_) last_ = nullptr;
    *static_cast<void**>(piece) = freed_[cap / kAlign];
    freed_[cap / kAlign] = piece;
    ASAN_POISON_MEMORY_REGION(piece, cap);
}

void* TreeArena::arena_calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) std::abort();
    return current_->take(count * size);
}

void* TreeArena::arena_realloc(void* old, std::size_t size) { return current_->grow(old, size); }

void TreeArena::arena_free(void* piece) {
    if (piece) current_->give_back(piece);
}

}  // namespace sablet::markdown
