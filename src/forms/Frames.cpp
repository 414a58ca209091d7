#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forms/Page.h"
#include "store/PageStore.h"

namespace ew::forms {

namespace {

// Depth first: each frame, then the frames within it, before the next one of its collection.
// Every frame looked at counts toward the bound, reached or not, so that a page of frames that
// deny their documents costs no more calls than one whose frames are all its own.
void Reach(Document& document, const std::string& path, size_t depth,
           std::vector<FrameDocument>& out, size_t& looked) {
    if (depth >= kMostFrameDepth) return;
    const size_t count = document.FrameCount();
    for (size_t index = 0; index < count && looked < kMostFrames; ++index) {
        ++looked;
        std::unique_ptr<Document> frame = document.Frame(index);
        if (!frame) continue;
        std::string at = path.empty() ? std::to_string(index) : path + "/" + std::to_string(index);
        out.push_back(FrameDocument{at, std::move(frame)});
        // The element of `out` may move as more are added: the frame is reached through it by
        // its place.
        Document& inner = *out.back().document;
        Reach(inner, at, depth + 1, out, looked);
    }
}

}  // namespace

std::vector<FrameDocument> ReachableFrames(Document& top) {
    std::vector<FrameDocument> frames;
    size_t looked = 0;
    Reach(top, "", 0, frames, looked);
    return frames;
}

void ReadFrames(Document& top, store::PageRecord& record) {
    auto frames = std::make_shared<store::PageFrames>();
    for (FrameDocument& frame : ReachableFrames(top)) {
        std::optional<store::PageRecord> page = ReadPage(*frame.document);
        // A frame with no field has nothing to restore: only its place would be kept.
        if (!page || page->fields.empty()) continue;
        frames->push_back(store::FrameRecord{std::move(frame.path), std::move(*page)});
    }
    record.frames = frames->empty() ? nullptr : std::move(frames);
}

FramesWriter::FramesWriter(const store::PageFrames& frames) {
    frames_.reserve(frames.size());
    for (const store::FrameRecord& frame : frames) {
        Frame& kept = frames_.emplace_back();
        kept.path = frame.path;
        // The address alone, to be matched as a page's is.
        kept.address.url = frame.page.url;
        kept.address.exact = frame.page.exact;
        kept.writer = std::make_unique<PageWriter>(frame.page);
    }
}

FramesWriter::~FramesWriter() = default;

void FramesWriter::Write(Document& top, store::PasswordSeal& protection) const {
    if (frames_.empty()) return;
    std::vector<FrameDocument> reached = ReachableFrames(top);
    for (const Frame& frame : frames_) {
        for (FrameDocument& now : reached) {
            if (now.path != frame.path) continue;
            // The frame at the stored place must still show the stored address: a frame that
            // moved, or went elsewhere, gets nothing.
            const PageText url = now.document->Url();
            if (store::IsPageAt(frame.address, url.ansi, url.exact))
                frame.writer->Write(*now.document, protection);
            break;
        }
    }
}

}  // namespace ew::forms
