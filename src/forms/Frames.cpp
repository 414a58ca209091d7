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

void WriteFrames(Document& top, const store::PageFrames& frames, store::PasswordSeal& protection) {
    if (frames.empty()) return;
    // Every stored frame's fields are indexed before the first write into any frame: the page's
    // script may change the store inside any call into the page (the frames themselves are
    // never changed once made, and are held by the caller).
    std::vector<std::unique_ptr<PageWriter>> writers;
    writers.reserve(frames.size());
    for (const store::FrameRecord& frame : frames)
        writers.push_back(std::make_unique<PageWriter>(frame.page));
    std::vector<FrameDocument> reached = ReachableFrames(top);
    for (size_t i = 0; i < frames.size(); ++i) {
        const store::FrameRecord& frame = frames[i];
        for (FrameDocument& now : reached) {
            if (now.path != frame.path) continue;
            // The frame at the stored place must still show the stored address: a frame that
            // moved, or went elsewhere, gets nothing.
            const PageText url = now.document->Url();
            if (store::IsPageAt(frame.page, url.ansi, url.exact))
                writers[i]->Write(*now.document, protection);
            break;
        }
    }
}

}  // namespace ew::forms
