// The page that the host shows: the COM objects of its top document (ComObjects.h), built from
// a page description, behind the host's queries for the active view and its browser; and the
// binding of its elements to real controls.
//
// The objects belong to the page, not to their reference counts: a count that the plugin lets
// fall below zero shows in ComRefsOutstanding instead of freeing an object it may still call.

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "BrowserPage.h"
#include "ComObjects.h"
#include "LiveInput.h"
#include "PageModel.h"
#include "PageTesting.h"

namespace spxhost {
namespace {

using com::Element;
using com::Objects;

class LivePage : public BrowserPage {
public:
    LivePage(PageModel model, Emit emit)
        : objects_(std::make_unique<Objects>(std::move(model), std::move(emit))) {}

    ~LivePage() override {
        // A plugin that still holds one of these objects may call it later; keep them alive
        // (and quiet) rather than leave it a dangling pointer. A leak gets here, which the
        // counts already show, and a page replaced while a command of the plugin holds it (a
        // `page` step inside a message), whose references are then given back as counted.
        if (objects_->Held()) {
            objects_->emit = nullptr;
            static std::vector<std::unique_ptr<Objects>> kept;
            kept.push_back(std::move(objects_));
        }
    }

    int Query9(int32_t* viewId) override {
        if (com::g_keepCalls) NoteCall("host.Query9");
        if (objects_->model.query9 != 0) return objects_->model.query9;
        if (viewId) *viewId = kViewId;
        return 0;
    }

    int Query18(int32_t viewId, void** browser) override {
        if (com::g_keepCalls) NoteCall("host.Query18(" + std::to_string(viewId) + ")");
        if (objects_->model.query18 != 0) return objects_->model.query18;
        if (browser) {
            // The host keeps the browser alive: no reference goes to the plugin with it.
            *browser =
                objects_->model.browser ? static_cast<IWebBrowser2*>(&objects_->browser) : nullptr;
        }
        return 0;
    }

    void Save(const std::string& path) const override {
        objects_->KeepLive();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << DescribeModel(objects_->model).dump(1) << '\n';
        out.close();
        if (!out) throw std::runtime_error(path + ": cannot write the page");
    }

    const PageModel& Model() const {
        objects_->KeepLive();
        return objects_->model;
    }

    bool Bind(const std::string& frame, int32_t ordinal, const LiveInput& input) {
        if (!frame.empty() && frame.back() == '/') return false;
        Objects* objects = objects_.get();
        // Each step of the place is an index into one document's frames.
        for (size_t at = 0; objects && at < frame.size();) {
            size_t end = frame.find('/', at);
            if (end == std::string::npos) end = frame.size();
            const std::string step = frame.substr(at, end - at);
            if (step.empty() || step.find_first_not_of("0123456789") != std::string::npos)
                return false;
            const size_t index = std::stoul(step);
            if (index >= objects->frames.size()) return false;
            objects = objects->frames[index]->objects.get();
            at = end + 1;
        }
        if (!objects) return false;
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= objects->elements.size()) return false;
        std::optional<Element>& e = objects->elements[static_cast<size_t>(ordinal)];
        if (!e) return false;
        e->KeepLive();
        e->live = input;
        return true;
    }

private:
    static constexpr int32_t kViewId = 1;
    std::unique_ptr<Objects> objects_;
};

}  // namespace

bool BindLiveInput(BrowserPage& page, int32_t ordinal, const LiveInput& input) {
    return BindLiveInput(page, "", ordinal, input);
}

bool BindLiveInput(BrowserPage& page, const std::string& frame, int32_t ordinal,
                   const LiveInput& input) {
    return dynamic_cast<LivePage&>(page).Bind(frame, ordinal, input);
}

std::unique_ptr<BrowserPage> PageFromJson(const nlohmann::json& description, Emit emit) {
    return std::make_unique<LivePage>(ParsePage(description), std::move(emit));
}

nlohmann::ordered_json DescribePage(const BrowserPage& page) {
    return DescribeModel(dynamic_cast<const LivePage&>(page).Model());
}

std::unique_ptr<BrowserPage> LoadPage(const std::string& path, Emit emit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the page");
    std::stringstream bytes;
    bytes << in.rdbuf();
    try {
        return PageFromJson(nlohmann::json::parse(bytes.str()), std::move(emit));
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

std::unique_ptr<BrowserPage> EmptyPage(Emit emit) {
    return std::make_unique<LivePage>(PageModel(), std::move(emit));
}

}  // namespace spxhost
