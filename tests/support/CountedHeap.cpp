#include "CountedHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#ifdef _WIN32
#define EW_BLOCK_SIZE _msize
#else
#define EW_BLOCK_SIZE malloc_usable_size
#endif

namespace {

// Counted from the program's start; a block's size is asked of the allocator on both ways, so
// that the two always agree (under AddressSanitizer it is the size asked for, under glibc the
// block's usable size, never less).
std::atomic<size_t> held{0};
std::atomic<size_t> floorBytes{0};
std::atomic<size_t> peak{0};

// Allocations left before memory runs out; none when off.
std::atomic<bool> outOfMemoryOn{false};
std::atomic<size_t> allocationsLeft{0};
std::atomic<bool> ranOut{false};
std::atomic<bool> failOnce{false};
std::atomic<int> paused{0};

// The texts that freed blocks are searched for, and what the search found.
std::atomic<const std::vector<std::string>*> searched{nullptr};
std::atomic<size_t> holding{0};
std::atomic<long> firstFound{-1};

void Search(const void* block, size_t size) {
    const std::vector<std::string>* texts = searched.load();
    if (!texts) return;
    for (size_t i = 0; i < texts->size(); ++i) {
        const std::string& text = (*texts)[i];
        const std::string_view bytes(static_cast<const char*>(block), size);
        if (text.empty() || bytes.find(text) == std::string_view::npos) continue;
        holding.fetch_add(1);
        long none = -1;
        firstFound.compare_exchange_strong(none, static_cast<long>(i));
        return;
    }
}

void* Take(size_t asked) {
    if (outOfMemoryOn.load(std::memory_order_relaxed) && paused.load() == 0) {
        size_t left = allocationsLeft.load(std::memory_order_relaxed);
        while (left > 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 0) {
            ranOut = true;
            if (failOnce) outOfMemoryOn = false;
            return nullptr;
        }
    }
    void* block = std::malloc(asked == 0 ? 1 : asked);
    if (!block) return nullptr;
    const size_t size = EW_BLOCK_SIZE(block);
    const size_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
    size_t seen = peak.load(std::memory_order_relaxed);
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return block;
}

void* TakeOrThrow(size_t size) {
    void* block = Take(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void Give(void* block) {
    if (!block) return;
    Search(block, EW_BLOCK_SIZE(block));
    held.fetch_sub(EW_BLOCK_SIZE(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

namespace ew::test {

void StartHeapPeak() {
    const size_t now = held.load();
    floorBytes = now;
    peak = now;
}

size_t HeapPeak() { return peak.load() - floorBytes.load(); }

void CheckHeapPeak(const char* what, size_t fileBytes) {
    const size_t peakBytes = HeapPeak();
    if (peakBytes <= DecodeMemoryBound(fileBytes)) return;
    std::fprintf(stderr, "%s of %zu bytes held %zu bytes at once, above its bound of %zu\n", what,
                 fileBytes, peakBytes, DecodeMemoryBound(fileBytes));
    std::abort();
}

void RunOutOfMemoryAt(std::optional<size_t> n, Failing failing) {
    outOfMemoryOn = false;
    if (!n) return;
    allocationsLeft = *n;
    failOnce = failing == Failing::Once;
    ranOut = false;
    outOfMemoryOn = true;
}

OutOfMemoryPause::OutOfMemoryPause() { paused.fetch_add(1); }
OutOfMemoryPause::~OutOfMemoryPause() { paused.fetch_sub(1); }

bool RanOutOfMemory() { return ranOut.load(); }

void SearchFreedBlocksFor(const std::vector<std::string>* texts) {
    searched = nullptr;
    holding = 0;
    firstFound = -1;
    searched = texts;
}

size_t FreedBlocksHolding() { return holding.load(); }

std::string FirstTextFoundFreed() {
    const std::vector<std::string>* texts = searched.load();
    const long at = firstFound.load();
    return texts && at >= 0 ? (*texts)[static_cast<size_t>(at)] : std::string();
}

}  // namespace ew::test

// Every form but the over-aligned ones, which nothing measured here uses (a sanitizer's runtime
// supplies each form itself, so none may be left to it that would pair with one of these).
void* operator new(size_t size) { return TakeOrThrow(size); }
void* operator new[](size_t size) { return TakeOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* block) noexcept { Give(block); }
void operator delete[](void* block) noexcept { Give(block); }
void operator delete(void* block, size_t) noexcept { Give(block); }
void operator delete[](void* block, size_t) noexcept { Give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Give(block); }
