// check: the file judged as the plugin judges it, and its pages counted.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/Validate.h"

namespace ew::ewdat::detail {

int Check(const Command& c, Environment& env, std::ostream& out) {
    // The layout alone decides: nothing is unsealed, converted or kept, and the file is looked
    // at a piece at a time as it is read, never held whole.
    const Scan scan = ScanFile(env, c.operands[0]);
    const store::FileVerdict& file = scan.verdict;
    switch (file.status) {
        case store::FileStatus::Newer:
            out << UnreadableVersion(file.version, "not read") << "\n";
            return kNewer;
        case store::FileStatus::Damaged:
            out << DamageMessage(file) << "\n";
            return kDamagedOrMissing;
        case store::FileStatus::Complete:
            break;
    }
    out << "ok: " << Count(file.pages, "page") << ", " << Count(file.fields, "field");
    // The frames' pages are counted as the section's entries hold them, each read on its own.
    if (!file.frameEntries.empty()) {
        FileWindow window(env, c.operands[0], scan.stamp, scan.size);
        uint64_t frames = 0;
        uint64_t frameFields = 0;
        size_t next = 0;
        for (const store::ExactEntrySpan& span : file.frameEntries) {
            if (auto read = FramesOf(file, span.page, next, window, nullptr)) {
                frames += read->size();
                for (const store::FrameRecord& f : *read) frameFields += f.page.fields.size();
            }
        }
        out << ", " << Count(frames, "frame") << " with " << Count(frameFields, "field");
    }
    if (file.exact == store::ExactState::Bound)
        out << ", exact texts: " << Count(file.exactBytes, "byte");
    if (file.exact == store::ExactState::Stale) {
        out << "; " << Count(file.exactBytes, "byte")
            << " of exact texts after them, written for other pages, not used";
    }
    if (file.unboundEntries > 0) {
        out << "; the exact texts of " << Count(file.unboundEntries, "page")
            << " written for other bytes of them, not used";
    }
    if (file.unboundFrameEntries > 0) {
        out << "; the frames of " << Count(file.unboundFrameEntries, "page")
            << " written for other bytes of them, not used";
    }
    if (file.unknownBytes > 0)
        out << "; " << Count(file.unknownBytes, "byte") << " of sections not known here";
    out << "\n";
    return kOk;
}

}  // namespace ew::ewdat::detail
