// What the host counts of a module's heap, through the module's imports of the C runtime: every
// figure must be what the runtime's _msize gives for the module's blocks, whichever thread the
// module calls on.
#include <gtest/gtest.h>
#include <malloc.h>
#include <windows.h>

#include <thread>

#include "Holdings.h"

namespace {

// The test module's exports (HeapModule.c).
struct HeapModule {
    void*(__cdecl* malloc)(size_t);
    void*(__cdecl* calloc)(size_t, size_t);
    void*(__cdecl* realloc)(void*, size_t);
    char*(__cdecl* strdup)(const char*);
    void(__cdecl* free)(void*);
};

template <class F>
void Resolve(HMODULE module, const char* name, F& function) {
    function = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class HoldingsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        HMODULE module = LoadLibraryA(EW_HEAP_MODULE_PATH);
        ASSERT_NE(module, nullptr);
        Resolve(module, "ModuleMalloc", heap_.malloc);
        Resolve(module, "ModuleCalloc", heap_.calloc);
        Resolve(module, "ModuleRealloc", heap_.realloc);
        Resolve(module, "ModuleStrdup", heap_.strdup);
        Resolve(module, "ModuleFree", heap_.free);
        older_ = heap_.malloc(48);
        hooked_ = spxhost::HookHoldingImports(module);
    }

    void SetUp() override {
        ASSERT_TRUE(hooked_) << "the module's heap imports are not counted";
        before_ = spxhost::CountPluginHoldings();
    }

    // How the figures moved since the test began.
    int64_t Bytes() const { return spxhost::CountPluginHoldings().heapBytes - before_.heapBytes; }
    int64_t Blocks() const {
        return spxhost::CountPluginHoldings().heapBlocks - before_.heapBlocks;
    }
    uint64_t Allocations() const {
        return spxhost::CountPluginHoldings().heapAllocations - before_.heapAllocations;
    }
    static int64_t Size(void* block) { return static_cast<int64_t>(_msize(block)); }

    static HeapModule heap_;
    static void* older_;  // made before the hooks went in
    static bool hooked_;
    spxhost::PluginHoldings before_;
};

HeapModule HoldingsTest::heap_{};
void* HoldingsTest::older_ = nullptr;
bool HoldingsTest::hooked_ = false;

TEST_F(HoldingsTest, EachWayOfMakingAndFreeingABlockCountsItsRuntimeSize) {
    void* block = heap_.malloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(), Size(block));
    void* moved = heap_.realloc(block, 300);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(Bytes(), Size(moved));
    EXPECT_EQ(Blocks(), 1);
    void* zeroed = heap_.calloc(3, 5);
    char* copy = heap_.strdup("abc");
    void* empty = heap_.malloc(0);
    void* fresh = heap_.realloc(nullptr, 7);
    ASSERT_TRUE(zeroed && copy && empty && fresh);
    EXPECT_EQ(Bytes(), Size(moved) + Size(zeroed) + Size(copy) + Size(empty) + Size(fresh));
    EXPECT_EQ(Blocks(), 5);
    EXPECT_EQ(Allocations(), 6u);

    // The runtime's realloc to no size frees the block.
    EXPECT_EQ(heap_.realloc(moved, 0), nullptr);
    for (void* b : {zeroed, static_cast<void*>(copy), empty, fresh, static_cast<void*>(nullptr)})
        heap_.free(b);
    EXPECT_EQ(Bytes(), 0);
    EXPECT_EQ(Blocks(), 0);
    EXPECT_EQ(Allocations(), 6u);
}

TEST_F(HoldingsTest, BlocksOfAnyThreadAndOfBeforeTheHooksAreCountedAlike) {
    void* made = nullptr;
    void* freedThere = heap_.malloc(64);
    int64_t madeThere = 0, freedThereBytes = 0;
    std::thread([&] {
        const int64_t start = spxhost::CountPluginHoldings().heapBytes;
        made = heap_.malloc(200);
        madeThere = spxhost::CountPluginHoldings().heapBytes - start;
        const int64_t size = Size(freedThere);
        heap_.free(freedThere);
        freedThereBytes = start + madeThere - spxhost::CountPluginHoldings().heapBytes;
        EXPECT_EQ(freedThereBytes, size);
    }).join();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(madeThere, Size(made));
    const int64_t held = Bytes();
    heap_.free(made);
    EXPECT_EQ(Bytes(), held - madeThere);

    // Counted negative: what matters is how the figures move.
    const int64_t olderBytes = Size(older_);
    heap_.free(older_);
    EXPECT_EQ(Bytes(), held - madeThere - olderBytes);
}

}  // namespace
