// The page that the restore and capture benchmarks walk: a form held in memory.
//
// Its code lies in a file of its own, out of sight of the walks that read it. A reader of a real
// page reaches its elements through the document interface only, and so does the plugin's walk;
// a bare walk compiled beside the page's classes would have its getters inlined by the compiler,
// a shortcut that no reader of a page has, and would be no fair reference for the plugin's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/Document.h"

namespace ew::bench {

struct Input {
    int32_t ordinal;
    std::string name, type, value;
    int32_t checked;
};

// Like the engine's getters, each read writes its text where the reader asks.
class MemoryPage : public forms::DocumentSource {
public:
    std::string url = "https://www.example.com/account/profile.html";
    std::vector<Input> inputs;
    // Its frames, each a page of its own.
    std::vector<std::unique_ptr<MemoryPage>> frames;

    std::unique_ptr<forms::Document> ActiveDocument() override;
};

// A form of `count` inputs among other elements, of the kinds forms have.
std::unique_ptr<MemoryPage> MakePage(int count);

// A page of no inputs of its own and `frames` frames of `count` inputs each, each frame at an
// address of its own.
std::unique_ptr<MemoryPage> MakeFramedPage(int frames, int count);

}  // namespace ew::bench
