#include "BstrPool.h"

namespace spxhost {
namespace {

// Room for every BSTR that a plugin holds at once many times over; a plugin that holds more
// (one that never frees) gets the rest from oleaut32.
constexpr uintptr_t kPoolBytes = 8u << 20;

}  // namespace

BstrPool::Header* BstrPool::NewBlock(int cls) {
    if (!reserved_) {
        reserved_ = true;
        void* memory = VirtualAlloc(nullptr, kPoolBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (memory) {
            base_ = top_ = reinterpret_cast<uintptr_t>(memory);
            size_ = kPoolBytes;
        }
    }
    const uintptr_t blockBytes = uintptr_t{kSmallest} << cls;
    if (base_ + size_ - top_ < blockBytes) return nullptr;
    auto* block = reinterpret_cast<Header*>(top_);
    top_ += blockBytes;
    return block;
}

}  // namespace spxhost
