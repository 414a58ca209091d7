// Owners for the BSTRs and VARIANTs that the adapter obtains and makes; interfaces are held by
// Microsoft::WRL::ComPtr.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string>

namespace ew {

// Frees its BSTR with SysFreeString. Out() hands a getter the address of a null BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(BSTR b) : b_(b) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            Reset();
            b_ = other.b_;
            other.b_ = nullptr;
        }
        return *this;
    }
    ~Bstr() { Reset(); }

    BSTR Get() const { return b_; }
    BSTR* Out() {
        Reset();
        return &b_;
    }
    void Reset() {
        if (b_) SysFreeString(b_);
        b_ = nullptr;
    }

private:
    BSTR b_ = nullptr;
};

// A VARIANT that is cleared (VariantClear) when it goes.
class Variant {
public:
    Variant() { VariantInit(&v_); }
    // A VT_I4 holding `value`.
    explicit Variant(LONG value) {
        VariantInit(&v_);
        V_VT(&v_) = VT_I4;
        V_I4(&v_) = value;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(&v_); }

    const VARIANT& Get() const { return v_; }

private:
    VARIANT v_;
};

// Page text as ANSI bytes of the system code page: the whole BSTR up to its first null
// character, "" for a null BSTR. Characters the code page lacks take its best fit or its
// default character.
std::string ToAnsi(BSTR text);

// An ANSI text converted whole into a new BSTR of the converted length.
Bstr ToBstr(const std::string& text);

}  // namespace ew
