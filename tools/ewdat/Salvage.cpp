// salvage: the pages that can be read from a damaged file, written to another.
#include "store/Salvage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"
#include "store/Validate.h"

namespace ew::ewdat::detail {

int Salvage(const Command& c, Environment& env, std::ostream& out) {
    const std::string& path = c.operands[0];
    const std::string& outPath = c.operands[1];
    // The damaged file may be the only copy of what cannot be found in it: OUT must be another
    // file, not another name of it.
    if (SameFile(env, path, outPath)) {
        FailAt(outPath, "is the damaged file itself; salvage writes the pages into a new file");
    }
    const store::Salvaged found = store::SalvagePages(ReadFile(env, path));
    if (found.status == store::FileStatus::Newer) {
        FailAt(path, UnreadableVersion(found.version, "not read"), kNewer);
    }
    const std::string state =
        found.status == store::FileStatus::Complete
            ? "the file is not damaged"
            : "the file is damaged at byte " + std::to_string(found.damageOffset);
    if (found.pages.empty() && found.status == store::FileStatus::Damaged) {
        out << "no complete page found (" << state << "); " << outPath << " not written\n";
        return kDamagedOrMissing;
    }
    // Every page as the file carried it, sealed passwords and older plain ones alike.
    std::optional<std::string> image = store::EncodeStore(found.pages, nullptr, true);
    if (!image) FailAt(outPath, "cannot be written");
    // OUT may be the data file of a running host (salvaged from its backup).
    CheckWritable(env, outPath);
    const std::unique_ptr<store::FileLock> lock = LockFor(env, outPath);
    RefuseToReplaceNewer(env, outPath);
    RefuseToReplaceReadOnly(env, outPath);
    WriteFile(env, outPath, *image);

    // "from bytes 8 to 186 (1 page) and 245 to 1029 (3 pages)": the last byte of each run.
    std::string from;
    for (size_t r = 0; r < found.runs.size(); ++r) {
        const store::SalvagedRun& run = found.runs[r];
        from += r == 0 ? " from bytes " : r + 1 == found.runs.size() ? " and " : ", ";
        from += std::to_string(run.from) + " to " + std::to_string(run.to - 1) + " (" +
                Count(run.pages, "page") + ")";
    }
    size_t framed = 0;
    for (const store::PageRecord& page : found.pages) framed += page.frames ? 1 : 0;
    std::string frames;
    if (framed > 0) {
        frames = "; kept the frames of " + Count(framed, "page");
    } else if (found.framesBytes > 0) {
        frames = "; the frames after the pages could not be kept";
    }
    out << "recovered " << Count(found.pages.size(), "page") << " into " << outPath << from << "; "
        << state << frames << "\n";
    return kOk;
}

}  // namespace ew::ewdat::detail
