// libFuzzer target for the data-file reader: any bytes decode without a crash, an over-read or
// an allocation that the input's size does not justify; every reader of the file gives the one
// verdict (JudgeDataFile's): the decode, the reading of the bytes in pieces (as ewdat takes
// them), salvage and `ewdat check`; a file that reads completely is written back to the very
// bytes of its pages; whatever decodes encodes and decodes again to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "CountedHeap.h"
#include "Ewdat.h"
#include "Fakes.h"
#include "IdentitySeal.h"
#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/Salvage.h"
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

void Check(bool condition) {
    if (!condition) abort();
}

void CheckSame(const ew::store::FileVerdict& a, const ew::store::FileVerdict& b) {
    Check(a.status == b.status && a.version == b.version && a.pages == b.pages &&
          a.fields == b.fields && a.damageOffset == b.damageOffset && a.damage == b.damage &&
          a.pagesEnd == b.pagesEnd && a.pageStarts == b.pageStarts &&
          a.pagesWhole == b.pagesWhole && a.exact == b.exact && a.exactBytes == b.exactBytes &&
          a.unboundEntries == b.unboundEntries && a.unknownBytes == b.unknownBytes &&
          a.entries.size() == b.entries.size());
}

// `ewdat check` of the bytes says what the verdict says.
void CheckTheTool(std::string_view bytes, const ew::store::FileVerdict& verdict) {
    ew::test::MemoryFiles files;
    files.files["f.dat"] = std::string(bytes);
    IdentitySeal seal;
    ew::ewdat::Environment env{files, seal};
    std::ostringstream out, err;
    const int code = ew::ewdat::Run({"check", "f.dat"}, env, out, err);
    switch (verdict.status) {
        case ew::store::FileStatus::Complete:
            Check(code == ew::ewdat::kOk && out.str().rfind("ok: ", 0) == 0);
            break;
        case ew::store::FileStatus::Damaged:
            Check(code == ew::ewdat::kDamagedOrMissing &&
                  out.str().rfind("damaged at byte " + std::to_string(verdict.damageOffset) + ": " +
                                      verdict.damage + ";",
                                  0) == 0);
            break;
        case ew::store::FileStatus::Newer:
            Check(code == ew::ewdat::kNewer);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ew::store::DecodeResult;
    using ew::store::FileStatus;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IdentitySeal protection;
    const ew::store::FileVerdict judged = ew::store::JudgeDataFile(bytes);
    DecodeResult first = MeasuredDecode(bytes, &protection);
    if (first.verdict.status == FileStatus::Damaged && first.verdict.damageOffset > size) abort();
    CheckSame(first.verdict, judged);
    Check(first.verdict.status == judged.status && first.verdict.damage == judged.damage &&
          first.verdict.damageOffset == judged.damageOffset);

    // Read without unsealing, every password comes back as the file carries it, sealed or
    // plain, and the writer must give the bytes of the pages of a file of its own version that
    // it read completely (an older version is written as the current one). The exact texts
    // after them are written anew from those that still stand for the pages' texts: an entry
    // whose text is no longer there is not applied, and so not written again.
    DecodeResult carried = MeasuredDecode(bytes, nullptr);
    CheckSame(carried.verdict, judged);

    // In pieces of a size the input picks (its first byte), told the file's size or not: the
    // same pages and the same verdict, and the counting reading agrees.
    const size_t piece = size == 0 ? 1 : 1 + data[0] % 17;
    for (bool sized : {true, false}) {
        const uint64_t total = sized ? size : ew::store::kUnknownFileSize;
        ew::store::PieceDecoder decoder(nullptr, total);
        ew::store::PieceValidator validator(total);
        for (size_t at = 0; at < size; at += piece) {
            decoder.Take(bytes.substr(at, piece));
            validator.Take(bytes.substr(at, piece));
        }
        ew::store::BytesInMemory file(bytes);
        const DecodeResult pieces = decoder.Finish(&file);
        CheckSame(pieces.verdict, judged);
        CheckSame(validator.Finish(file), judged);
        Check(ew::test::SameRecords(pieces.pages, carried.pages));
    }

    // The store of the file holds what the decode holds, each page decoded when it is asked
    // for, and written as it was read gives back the bytes of a file that the writer wrote.
    {
        ew::store::PageStore store;
        store.Mirror(std::string(bytes));
        CheckSame(store.File(), judged);
        Check(ew::test::SameRecords(store.Pages(), carried.pages));
        std::string again;
        ew::store::StringFile file(again);
        Check(static_cast<bool>(store.WriteCommitted(file)));
        const DecodeResult reread = ew::store::DecodeStore(again, nullptr);
        Check(reread.verdict.status == FileStatus::Complete);
        Check(ew::test::SameRecords(reread.pages, carried.pages));
    }

    // Salvage and the tool judge the file alike.
    const ew::store::Salvaged salvaged = ew::store::SalvagePages(bytes);
    Check(salvaged.status == judged.status);
    if (judged.status == FileStatus::Damaged)
        Check(salvaged.damageOffset == judged.damageOffset && salvaged.damage == judged.damage);
    CheckTheTool(bytes, judged);

    if (carried.verdict.status == FileStatus::Complete &&
        carried.verdict.version == ew::store::kFormatVersion) {
        std::vector<ew::store::PageRecord> pagesAlone = carried.pages;
        for (ew::store::PageRecord& page : pagesAlone) {
            page.exact.reset();
            page.frames.reset();
        }
        std::optional<std::string> rewritten =
            ew::store::EncodeStore(pagesAlone, nullptr, /*plainPasswords=*/true);
        if (!rewritten || *rewritten != bytes.substr(0, judged.pagesEnd)) abort();
        std::optional<std::string> withExact =
            ew::store::EncodeStore(carried.pages, nullptr, /*plainPasswords=*/true);
        if (!withExact || !ew::test::SameRecords(ew::store::DecodeStore(*withExact, nullptr).pages,
                                                 carried.pages)) {
            abort();
        }
    }

    std::optional<std::string> image = ew::store::EncodeStore(first.pages, &protection);
    if (!image) abort();  // the identity seals everything
    DecodeResult second = ew::store::DecodeStore(*image, &protection);
    if (second.verdict.status != FileStatus::Complete) abort();
    // An older plain password that happens to begin with the prefix is read as a sealed one;
    // only records that the writer itself produced must come back unchanged.
    std::optional<std::string> again = ew::store::EncodeStore(second.pages, &protection);
    if (!again || *again != *image) abort();
    return 0;
}
