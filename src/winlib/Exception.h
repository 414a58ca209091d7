// The layer's exceptions. They are thrown as pointers to heap objects (throw new ...), caught as
// CException* and deleted by the catcher, the idiom the module's code is written in:
//
//     TRY {
//         ...
//     }
//     CATCH_ALL(e) {
//         ...            // e is deleted when this block is left
//     }
//     END_CATCH_ALL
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

// Deletes a caught exception when the catch block is left.
class CExceptionOwner {
public:
    explicit CExceptionOwner(CException* e) : m_pException(e) {}
    ~CExceptionOwner() {
        if (m_pException) m_pException->Delete();
    }
    CExceptionOwner(const CExceptionOwner&) = delete;
    CExceptionOwner& operator=(const CExceptionOwner&) = delete;

private:
    CException* m_pException;
};

#define TRY try
#define CATCH_ALL(e)         \
    catch (CException * e) { \
        CExceptionOwner afxExceptionOwner_##e(e);
#define END_CATCH_ALL }
