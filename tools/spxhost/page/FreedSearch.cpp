/*
 * Keeps a process-wide list of byte texts, each with a count of the freed blocks that contained
 * it. One mutex guards adding a text, searching a block and reading the counts. A text is matched
 * only against blocks searched after it was added.
 */
#include "FreedSearch.h"

#include <mutex>
#include <string_view>

namespace spxhost {
namespace {

struct Searched {
    std::string bytes;
    uint64_t found = 0;
};

// The plugin may free on any thread.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::vector<Searched>& Texts() {
    static std::vector<Searched> texts;
    return texts;
}

}  // namespace

void SearchFreedFor(std::string bytes) {
    // An empty text would be found in every block.
    if (bytes.empty()) return;
    const std::lock_guard<std::mutex> locked(Lock());
    Texts().push_back({std::move(bytes), 0});
}

void SearchFreed(const void* block, size_t size) {
    if (!block || size == 0) return;
    const std::lock_guard<std::mutex> locked(Lock());
    const std::string_view freed(static_cast<const char*>(block), size);
    for (Searched& text : Texts()) {
        // Counts blocks, not occurrences: a block holding the text twice adds 1.
        if (freed.find(text.bytes) != std::string_view::npos) ++text.found;
    }
}

std::vector<uint64_t> FreedHolding() {
    const std::lock_guard<std::mutex> locked(Lock());
    std::vector<uint64_t> found;
    for (const Searched& text : Texts()) found.push_back(text.found);
    return found;
}

}  // namespace spxhost
