// The BSTRs that the page hands out, in memory of the host's own: each block has a header word
// that says whether it is handed out, so that a free needs no look-up and a double free shows,
// and a freed block is kept for the next text of its size. Internal to the page library.
//
// A block is laid out as oleaut32 lays out a BSTR, the byte length in the word before the text
// and a null unit after it, so that SysStringLen, SysStringByteLen and every reader of the text
// see a BSTR. Only the page's hooks may free one (a BSTR passed to an oleaut32 function that
// frees it, which the plugin does not import, would reach oleaut32 as a pointer of no heap).
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace spxhost {

// Copies `length` units. A text of a few units, which most of a page's are, is copied in place:
// the runtime's memcpy costs more than such a copy. The page library is built so that the
// compiler does not make the loop a call of memcpy all the same.
inline void CopyUnits(wchar_t* to, const wchar_t* from, size_t length) {
    if (length > 32) {
        std::memcpy(to, from, length * sizeof(wchar_t));
        return;
    }
    size_t i = 0;
    for (; i + 2 <= length; i += 2) {
        uint32_t pair;
        std::memcpy(&pair, from + i, sizeof pair);
        std::memcpy(to + i, &pair, sizeof pair);
    }
    if (i < length) to[i] = from[i];
}

class BstrPool {
public:
    // A BSTR holding the `length` units at `text`, or nullptr when the text is longer than the
    // pool's blocks or the pool is full: the caller then asks oleaut32.
    BSTR Make(const wchar_t* text, UINT length) {
        const uint32_t bytes = length * uint32_t{sizeof(wchar_t)};
        if (length > kLongest) return nullptr;
        const int cls = ClassOf(bytes);
        Header* block = free_[cls];
        if (block) {
            std::memcpy(&free_[cls], block + 1, sizeof block);
        } else {
            block = NewBlock(cls);
            if (!block) return nullptr;
        }
        block->state = kHandedOut | static_cast<uint32_t>(cls);
        block->bytes = bytes;
        auto* units = reinterpret_cast<wchar_t*>(block + 1);
        CopyUnits(units, text, length);
        units[length] = L'\0';
        return units;
    }

    // Whether `b` points into the pool's memory (handed out or not).
    bool Holds(BSTR b) const { return reinterpret_cast<uintptr_t>(b) - base_ < size_; }

    // Takes back a BSTR that the pool Holds; false when it is not handed out (freed already, or
    // not the start of a block's text).
    bool Free(BSTR b) {
        if ((reinterpret_cast<uintptr_t>(b) - base_) % kSmallest != sizeof(Header)) return false;
        Header* block = reinterpret_cast<Header*>(b) - 1;
        if ((block->state & kStateMask) != kHandedOut) return false;
        const uint32_t cls = block->state & ~kStateMask;
        block->state = kFree | cls;
        std::memcpy(block + 1, &free_[cls], sizeof block);
        free_[cls] = block;
        return true;
    }

private:
    struct Header {
        uint32_t state;  // kHandedOut or kFree, with the block's size class in the low byte
        uint32_t bytes;  // the BSTR's length prefix
    };
    static constexpr uint32_t kHandedOut = 0x42535800;  // "\0XSB"
    static constexpr uint32_t kFree = 0x66726500;       // "\0erf"
    static constexpr uint32_t kStateMask = 0xFFFFFF00;
    // Blocks of 32 to 2,048 bytes: a header, the text and its null unit.
    static constexpr uint32_t kSmallest = 32;
    static constexpr int kClasses = 7;
    static constexpr UINT kLongest =
        ((kSmallest << (kClasses - 1)) - sizeof(Header)) / sizeof(wchar_t) - 1;

    static int ClassOf(uint32_t bytes) {
        const uint32_t need = sizeof(Header) + bytes + sizeof(wchar_t);
        // The smallest power of two from kSmallest that holds `need` is 2^(5 + class).
        return need <= kSmallest ? 0 : 32 - __builtin_clz(need - 1) - 5;
    }
    // A block never handed out yet, from the pool's memory (reserved at the first); nullptr when
    // that is used up or could not be had.
    Header* NewBlock(int cls);

    uintptr_t base_ = 0;
    uintptr_t size_ = 0;
    uintptr_t top_ = 0;  // where the next new block starts
    bool reserved_ = false;
    Header* free_[kClasses] = {};  // freed blocks by class, linked through their text
};

}  // namespace spxhost
