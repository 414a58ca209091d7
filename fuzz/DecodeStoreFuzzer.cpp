// libFuzzer target for the data-file reader: any bytes decode without a crash, an over-read or
// an allocation that the input's size does not justify; a file that reads completely is written
// back to the very bytes it was read from; whatever decodes encodes and decodes again to the same
// records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CountedHeap.h"
#include "IdentityProtection.h"
#include "store/DataFile.h"

namespace {

using ew::test::IdentityProtection;

// Every block the decode takes is counted (CountedHeap.cpp replaces operator new).
ew::store::DecodeResult MeasuredDecode(std::string_view bytes, ew::store::DataProtection* seal) {
    ew::test::StartHeapPeak();
    ew::store::DecodeResult result = ew::store::DecodeStore(bytes, seal);
    ew::test::CheckHeapPeak("the decode", bytes.size());
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ew::store::DecodeResult;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IdentityProtection protection;
    DecodeResult first = MeasuredDecode(bytes, &protection);
    if (first.status == DecodeResult::Status::Damaged && first.damageOffset > size) abort();

    // Read without unsealing, every password comes back as the file carries it, sealed or
    // plain, and the writer must give the bytes of a file of its own version that it read
    // completely (anything after the last page is not part of the store; an older version is
    // written as the current one).
    DecodeResult carried = MeasuredDecode(bytes, nullptr);
    if (carried.status != first.status) abort();
    if (carried.status == DecodeResult::Status::Complete &&
        carried.version == ew::store::kFormatVersion) {
        std::optional<std::string> rewritten =
            ew::store::EncodeStore(carried.pages, nullptr, /*plainPasswords=*/true);
        if (!rewritten || bytes.substr(0, rewritten->size()) != *rewritten) abort();
    }

    std::optional<std::string> image = ew::store::EncodeStore(first.pages, &protection);
    if (!image) abort();  // the identity seals everything
    DecodeResult second = ew::store::DecodeStore(*image, &protection);
    if (second.status != DecodeResult::Status::Complete) abort();
    // An older plain password that happens to begin with the prefix is read as a sealed one;
    // only records that the writer itself produced must come back unchanged.
    std::optional<std::string> again = ew::store::EncodeStore(second.pages, &protection);
    if (!again || *again != *image) abort();
    return 0;
}
