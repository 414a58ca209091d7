// remove: the data file written again without the page of one URL.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "TextCodePage.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"
#include "store/Validate.h"

namespace ew::ewdat::detail {

namespace {

// The text of a page that `remove` names: its exact form where it has one, else its text in the
// file's code page.
std::string Shown(const Command& c, const std::string& path, std::string_view exact,
                  std::string_view ansi) {
    if (!exact.empty()) return std::string(exact);
    std::optional<std::string> utf8 = c.codePage->ToUtf8(ansi);
    if (!utf8) FailAt(path, "the page's texts are no text of " + CodePageName(c));
    return *utf8;
}

}  // namespace

int Remove(const Command& c, Environment& env, std::ostream& out) {
    const std::string& path = c.operands[0];
    const std::string& urlUtf8 = c.operands[1];
    // The address as the page gave it: a page's exact URL where it has one (A to Z in either
    // case), else its URL in the code page, which one that the code page cannot carry is not.
    const std::optional<std::string> url = c.codePage->FromUtf8(urlUtf8);
    auto isAt = [&](const store::PageRecord& page) {
        const std::string_view exact = page.ExactUrl();
        if (!exact.empty()) return store::EqualsIgnoringAsciiCase(exact, urlUtf8);
        return url && store::EqualsIgnoringAsciiCase(page.url, *url);
    };

    // Judged, read and replaced under the lock, so that no save of a running host comes between.
    const store::FileStat there = env.files.Stat(env.nativePath(path));
    if (!there.Exists()) FailAt(path, ReadFailure(env, path, there));
    const std::unique_ptr<store::FileLock> lock = LockFor(env, path);
    RefuseToReplaceReadOnly(env, path);
    // Nothing is unsealed: every other page goes back byte for byte, sealed values and older
    // plain ones alike, and the exact texts of those that remain are written anew for them.
    store::DecodeResult file = store::DecodeStore(ReadFile(env, path), nullptr);
    if (file.verdict.status == store::FileStatus::Newer) {
        FailAt(path, UnreadableVersion(file.verdict.version, "not changed"), kNewer);
    }
    if (file.verdict.status == store::FileStatus::Damaged) {
        FailAt(path,
               "damaged at byte " + std::to_string(file.verdict.damageOffset) +
                   "; not rewritten (see ewdat check)",
               kDamagedOrMissing);
    }
    auto found = std::find_if(file.pages.begin(), file.pages.end(), isAt);
    if (found == file.pages.end()) {
        out << "no page for " << urlUtf8 << "\n";
        return kDamagedOrMissing;
    }
    const std::string title = Shown(c, path, found->exact ? found->exact->title : "", found->title);
    const std::string foundUrl = Shown(c, path, found->ExactUrl(), found->url);
    file.pages.erase(found);
    const store::FileDone done = store::ReplaceFileAtomically(
        env.files, env.nativePath(path),
        [&file](store::NewFile& to) { return store::WriteStore(file.pages, to); });
    if (!done) FailToWrite(env, path, done.reason);
    out << "removed \"" << title << "\" " << foundUrl << "\n";
    return kOk;
}

}  // namespace ew::ewdat::detail
