// TEMPORARY stand-in for the COM page library (spxhost_page), used only while that library is
// not in the tree: an empty page whose active-view query fails, no page files, nothing counted.
// Goes away as soon as tools/spxhost/page builds spxhost_page.
#include <stdexcept>

#include "page/Page.h"

namespace spxhost {
namespace {

class NoPage : public Page {
public:
    int Query9(int32_t*) override { return 1; }
    int Query18(int32_t, void**) override { return 1; }
    void Save(const std::string&) const override {}
};

}  // namespace

std::unique_ptr<Page> LoadPage(const std::string& path, Emit) {
    throw std::runtime_error(path + ": pages need the COM page library");
}
std::unique_ptr<Page> EmptyPage(Emit) { return std::make_unique<NoPage>(); }
int ComRefsOutstanding() { return 0; }
int BstrsOutstanding() { return 0; }
bool HookBstrImports(HMODULE) { return false; }

}  // namespace spxhost
