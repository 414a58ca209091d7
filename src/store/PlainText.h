// The one owner of a password's plain text in memory, in every form it takes on its way between
// the page and the seal: bytes (ANSI or exact), UTF-16 units, the unsealed text. Whatever memory
// such a text held is zeroed before it is given back, so that no plain copy lingers in freed
// memory where a later allocation, a crash dump or the page file could show it.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace ew::store {

// Zeroes `size` bytes at `bytes` in a way the compiler keeps even when the memory is freed right
// after (the system's own call for this on each platform).
void WipeBytes(void* bytes, size_t size) noexcept;

// An allocator whose blocks are zeroed before they go back: a string that grows or goes leaves
// none of its bytes behind.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* block, size_t count) noexcept {
        WipeBytes(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const WipingAllocator<U>&) const noexcept {
        return false;
    }
};

// A string of plain text that is zeroed whole as it goes, its short form kept inside the object
// too; one that grows zeroes the room it leaves through its allocator.
template <class Unit>
class BasicPlainText
    : public std::basic_string<Unit, std::char_traits<Unit>, WipingAllocator<Unit>> {
    using Base = std::basic_string<Unit, std::char_traits<Unit>, WipingAllocator<Unit>>;

public:
    using Base::Base;
    BasicPlainText() = default;
    BasicPlainText(const BasicPlainText&) = default;
    BasicPlainText(BasicPlainText&&) noexcept = default;
    explicit BasicPlainText(std::basic_string_view<Unit> text) : Base(text.data(), text.size()) {}
    BasicPlainText& operator=(const BasicPlainText&) = default;
    BasicPlainText& operator=(BasicPlainText&&) noexcept = default;
    BasicPlainText& operator=(std::basic_string_view<Unit> text) {
        Base::assign(text.data(), text.size());
        return *this;
    }
    ~BasicPlainText() { WipeBytes(this->data(), (this->capacity() + 1) * sizeof(Unit)); }

    std::basic_string_view<Unit> View() const { return {this->data(), this->size()}; }

    friend bool operator==(const BasicPlainText& a, std::basic_string_view<Unit> b) {
        return a.View() == b;
    }
    friend bool operator==(std::basic_string_view<Unit> a, const BasicPlainText& b) {
        return a == b.View();
    }
    friend bool operator==(const BasicPlainText& a, const Unit* b) {
        return a.View() == std::basic_string_view<Unit>(b);
    }
    friend bool operator!=(const BasicPlainText& a, std::basic_string_view<Unit> b) {
        return !(a == b);
    }
    friend bool operator!=(std::basic_string_view<Unit> a, const BasicPlainText& b) {
        return !(a == b);
    }
};

using PlainText = BasicPlainText<char>;
using PlainWideText = BasicPlainText<wchar_t>;

}  // namespace ew::store
