// The layer's exceptions. They are thrown as pointers to heap objects (throw new ...), caught as
// CException* and freed by the catcher with Delete(), as the one guarded boundary does
// (Boundary.h).
#pragma once

class CException {
public:
    CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Frees the exception; every exception of the layer lives on the heap.
    void Delete() { delete this; }

protected:
    virtual ~CException() = default;
};

class CMemoryException : public CException {};
class CResourceException : public CException {};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowResourceException();
