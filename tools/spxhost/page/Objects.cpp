// The objects of one document, made from its model: each element in place, each frame with its
// window and its own document's objects; and what they tell of themselves as a whole: whether
// the plugin still holds any, and the transcript lines of a frame's objects.

#include "ComObjects.h"

namespace spxhost::com {

std::string Identity::FramePrefix() const {
    return objects.path.empty() ? std::string() : "frame " + objects.path + ": ";
}

void Identity::Report(const nlohmann::ordered_json& line) const { objects.Report(line); }

Objects::Objects(PageModel m, Emit e)
    : Objects(std::make_unique<PageModel>(std::move(m)), nullptr, nullptr, "") {
    emit = std::move(e);
}

Objects::Objects(PageModel& m, Objects& top, std::string framePath)
    : Objects(nullptr, &m, &top, std::move(framePath)) {}

Objects::Objects(std::unique_ptr<PageModel> own, PageModel* m, Objects* top, std::string framePath)
    : owned(std::move(own)),
      model(owned ? *owned : *m),
      root(top ? top : this),
      path(std::move(framePath)),
      browserId(*this, "browser"),
      documentId(*this, "document"),
      otherId(*this, "document"),
      collectionId(*this, "collection"),
      framesId(*this, "frames"),
      browser(browserId),
      document(documentId),
      other(otherId),
      collection(collectionId),
      framesCollection(framesId),
      elements(model.elements.size()) {
    // In place, one after the other in one block: an element never moves, as the plugin
    // holds pointers to its views.
    for (size_t i = 0; i < model.elements.size(); ++i) {
        if (model.elements[i])
            elements[i].emplace(*this, static_cast<int32_t>(i), *model.elements[i]);
    }
    for (size_t i = 0; i < model.frames.size(); ++i) {
        frames.push_back(std::make_unique<Frame>(
            *this, model.frames[i], i, (path.empty() ? "" : path + "/") + std::to_string(i)));
    }
}

Objects::Frame::Frame(Objects& parent, FrameModel& model, size_t index, std::string path)
    : model(model), windowId(parent, "window", static_cast<int32_t>(index)), window(windowId) {
    if (model.page) objects = std::make_unique<Objects>(*model.page, *parent.root, path);
}

bool Objects::Held() const {
    if (browserId.refs || documentId.refs || otherId.refs || collectionId.refs || framesId.refs)
        return true;
    for (const auto& e : elements) {
        if (e && e->refs) return true;
    }
    for (const auto& f : frames) {
        if (f->windowId.refs || (f->objects && f->objects->Held())) return true;
    }
    return false;
}

void Objects::Report(const nlohmann::ordered_json& line) {
    if (!root->emit) return;
    if (path.empty()) return root->emit(line);
    nlohmann::ordered_json inFrame = line;
    inFrame["frame"] = path;
    root->emit(inFrame);
}

void Objects::KeepLive() {
    for (auto& e : elements) {
        if (e) e->KeepLive();
    }
    for (auto& f : frames) {
        if (f->objects) f->objects->KeepLive();
    }
}

}  // namespace spxhost::com
