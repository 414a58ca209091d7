// Owners for the handles that Win32 hands out, in one template: each kind of handle names its
// type, its empty value and the call that gives it back, and the owner does the rest (closes
// once, moves, never copies). A scope guard runs a cleanup that no handle type covers.
#pragma once

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <oleauto.h>

#include <utility>

namespace ew::win {

// Traits: `using pointer = ...; static pointer Empty(); static void Close(pointer);`
template <class Traits>
class UniqueAny {
public:
    using pointer = typename Traits::pointer;

    UniqueAny() noexcept = default;
    explicit UniqueAny(pointer value) noexcept : value_(value) {}
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(other.Release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueAny() { Reset(); }

    pointer Get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Empty(); }

    // Closes what is held (if anything) and takes `value`.
    void Reset(pointer value = Traits::Empty()) noexcept {
        const pointer old = std::exchange(value_, value);
        if (old != Traits::Empty()) Traits::Close(old);
    }
    // Gives up ownership without closing.
    pointer Release() noexcept { return std::exchange(value_, Traits::Empty()); }
    // For an API that writes a new handle through a pointer: closes what is held first.
    pointer* Out() noexcept {
        Reset();
        return &value_;
    }

private:
    pointer value_ = Traits::Empty();
};

namespace traits {

template <class T, auto CloseFn>
struct NullEmpty {
    using pointer = T;
    static pointer Empty() noexcept { return nullptr; }
    static void Close(pointer value) noexcept { CloseFn(value); }
};

// CreateFile's failure is INVALID_HANDLE_VALUE, not null.
struct File {
    using pointer = HANDLE;
    static pointer Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer value) noexcept { ::CloseHandle(value); }
};

inline void FreeLocal(HLOCAL h) noexcept { ::LocalFree(h); }
inline void UnloadModule(HMODULE h) noexcept { ::FreeLibrary(h); }
inline void DeleteGdiObject(HGDIOBJ h) noexcept { ::DeleteObject(h); }
inline void DestroyWnd(HWND h) noexcept { ::DestroyWindow(h); }
inline void FreeBstr(BSTR b) noexcept { ::SysFreeString(b); }

}  // namespace traits

using UniqueFile = UniqueAny<traits::File>;
using UniqueHLocal = UniqueAny<traits::NullEmpty<HLOCAL, traits::FreeLocal>>;
using UniqueHModule = UniqueAny<traits::NullEmpty<HMODULE, traits::UnloadModule>>;
using UniqueHFont = UniqueAny<traits::NullEmpty<HFONT, traits::DeleteGdiObject>>;
using UniqueHwnd = UniqueAny<traits::NullEmpty<HWND, traits::DestroyWnd>>;
using UniqueBstr = UniqueAny<traits::NullEmpty<BSTR, traits::FreeBstr>>;

// Runs `cleanup` when it goes out of scope.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F cleanup) noexcept : cleanup_(std::move(cleanup)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { cleanup_(); }

private:
    F cleanup_;
};

}  // namespace ew::win
