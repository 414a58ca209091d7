// The one guard for every entry into the module from outside (the exports and callbacks, the
// window procedure and hook, DllMain): a C++ exception cannot cross the system's frames or the
// module boundary, so each entry runs its body under AfxCallGuarded. What is caught is deleted
// when it is the layer's own, and leaves one line in the debugger's output (OutputDebugStringA)
// saying what was caught and where, so that a command that ended quietly is never a mystery.
#pragma once

#include <exception>
#include <new>

#include "winlib/Exception.h"

// Writes "Entrywarden: <where>: caught <what>" to the debugger's output. Allocates nothing.
void AfxTraceCaught(const char* where, const char* what) noexcept;

// Runs `body` and returns its result; after an exception, traces it and returns what
// `fallback` gives (or a value-initialised result when the fallback throws too).
template <class Body, class Fallback>
auto AfxCallGuarded(const char* where, Body&& body, Fallback&& fallback) noexcept
    -> decltype(body()) {
    try {
        return body();
    } catch (CException* e) {
        AfxTraceCaught(where, dynamic_cast<CMemoryException*>(e)     ? "a memory exception"
                              : dynamic_cast<CResourceException*>(e) ? "a resource exception"
                                                                     : "a library exception");
        e->Delete();
    } catch (const std::bad_alloc&) {
        AfxTraceCaught(where, "std::bad_alloc (out of memory)");
    } catch (const std::exception& e) {
        AfxTraceCaught(where, e.what());
    } catch (...) {
        AfxTraceCaught(where, "an exception of unknown type");
    }
    try {
        return fallback();
    } catch (...) {
        AfxTraceCaught(where, "an exception in the fallback");
        return decltype(body())();
    }
}

// The same with nothing to return after an exception.
template <class Body>
void AfxCallGuarded(const char* where, Body&& body) noexcept {
    AfxCallGuarded(where, static_cast<Body&&>(body), [] {});
}
