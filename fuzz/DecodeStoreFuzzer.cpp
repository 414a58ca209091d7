// libFuzzer target for the data-file reader: any bytes decode without a crash, an over-read or
// an allocation that the input's size does not justify; the reading of the bytes in pieces (as
// the load and ewdat check take them) gives what the reading of them whole gives; a file that
// reads completely is written back to the very bytes it was read from; whatever decodes encodes
// and decodes again to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "CountedHeap.h"
#include "IdentitySeal.h"
#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/Validate.h"

namespace {

using ew::test::IdentitySeal;

// Every block the decode takes is counted (CountedHeap.cpp replaces operator new).
ew::store::DecodeResult MeasuredDecode(std::string_view bytes, ew::store::PasswordSeal* seal) {
    ew::test::StartHeapPeak();
    ew::store::DecodeResult result = ew::store::DecodeStore(bytes, seal);
    ew::test::CheckHeapPeak("the decode", bytes.size());
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ew::store::DecodeResult;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IdentitySeal protection;
    DecodeResult first = MeasuredDecode(bytes, &protection);
    if (first.status == DecodeResult::Status::Damaged && first.damageOffset > size) abort();

    // Read without unsealing, every password comes back as the file carries it, sealed or
    // plain, and the writer must give the bytes of the pages of a file of its own version that
    // it read completely (an older version is written as the current one). The addition after
    // them is written anew from the exact texts that still stand for the pages' texts: an entry
    // whose text is no longer there is not applied, and so not written again.
    DecodeResult carried = MeasuredDecode(bytes, nullptr);
    if (carried.status != first.status) abort();

    // In pieces of a size the input picks (its first byte), told the file's size or not: the
    // same pages and the same verdict, and the check's counting reading agrees.
    const size_t piece = size == 0 ? 1 : 1 + data[0] % 17;
    for (bool sized : {true, false}) {
        ew::store::PieceDecoder decoder(
            nullptr, sized ? size : ew::store::LayoutReader<ew::store::CountingSink>::kUnknownSize);
        ew::store::PieceValidator validator;
        for (size_t at = 0; at < size; at += piece) {
            decoder.Take(bytes.substr(at, piece));
            validator.Take(bytes.substr(at, piece));
        }
        const DecodeResult pieces = decoder.Finish();
        const ew::store::Validation checked = validator.Finish();
        if (pieces.status != carried.status || pieces.damage != carried.damage ||
            pieces.damageOffset != carried.damageOffset ||
            !ew::test::SameRecords(pieces.pages, carried.pages)) {
            abort();
        }
        if (checked.status != carried.status || checked.damage != carried.damage ||
            checked.damageOffset != carried.damageOffset ||
            checked.pages != carried.pages.size()) {
            abort();
        }
    }
    if (carried.status == DecodeResult::Status::Complete &&
        carried.version == ew::store::kFormatVersion) {
        std::vector<ew::store::PageRecord> pagesAlone = carried.pages;
        for (ew::store::PageRecord& page : pagesAlone) page.exact.reset();
        std::optional<std::string> rewritten =
            ew::store::EncodeStore(pagesAlone, nullptr, /*plainPasswords=*/true);
        const size_t pagesEnd = size - ew::store::ValidateDataFile(bytes).additionBytes;
        if (!rewritten || *rewritten != bytes.substr(0, pagesEnd)) abort();
        std::optional<std::string> withExact =
            ew::store::EncodeStore(carried.pages, nullptr, /*plainPasswords=*/true);
        if (!withExact ||
            !ew::test::SameRecords(ew::store::DecodeStore(*withExact, nullptr).pages,
                                   carried.pages)) {
            abort();
        }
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
