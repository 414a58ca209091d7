// The heap as a program that links CountedHeap.cpp sees it: that file replaces the global
// operator new and delete with ones that count every block they hand out and take back, so that
// what is measured is what was allocated, not an estimate, and that can make memory run out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ew::test {

// Measures from now: the bytes held at this moment are the floor.
void StartHeapPeak();
// The most held at once since StartHeapPeak, above what was held then.
size_t HeapPeak();

// What decoding a data file of `fileBytes` may hold at most, whatever its counts claim. A page
// takes twelve bytes of the file and a field sixteen; their records (at most a hundred-odd bytes
// each), the texts' bytes and a line describing the damage cost the rest.
inline size_t DecodeMemoryBound(size_t fileBytes) { return 32 * fileBytes + 16 * 1024; }

// For a fuzz target: ends the run, saying so on stderr, when the peak since StartHeapPeak is
// above DecodeMemoryBound(fileBytes); `what` names what was measured ("the decode").
void CheckHeapPeak(const char* what, size_t fileBytes);

// The `n`-th allocation after this call (counted from 0) fails as memory that has run out does
// (std::bad_alloc, or null for the nothrow forms), and with `Failing::FromThenOn` every one after
// it too; nullopt: none fails any more.
enum class Failing { FromThenOn, Once };
void RunOutOfMemoryAt(std::optional<size_t> n, Failing failing = Failing::FromThenOn);
// Whether an allocation failed since memory was last made to run out.
bool RanOutOfMemory();
// While one lives, allocations are neither counted towards the failing one nor failed: for a
// test double that only writes down what it was asked.
class OutOfMemoryPause {
public:
    OutOfMemoryPause();
    ~OutOfMemoryPause();
    OutOfMemoryPause(const OutOfMemoryPause&) = delete;
    OutOfMemoryPause& operator=(const OutOfMemoryPause&) = delete;
};

// From now on every block given back is searched for each text of `texts` (kept by the caller
// until the search ends), before it is freed; nullptr ends the search. What a block held when it
// went is what a later allocation, a crash dump or the page file could show.
void SearchFreedBlocksFor(const std::vector<std::string>* texts);
// The blocks given back since the search began that held one of its texts, and which text the
// first of them held ("" when none did).
size_t FreedBlocksHolding();
std::string FirstTextFoundFreed();

}  // namespace ew::test
