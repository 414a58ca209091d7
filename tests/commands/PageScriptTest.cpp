// Restore while the page's script runs: a handler of a value's change (or a box whose message
// loop lets the user click in another window of the host) may run any command inside a
// PutValue, and change the store that restore writes from. Restore still writes every field of
// the snapshot as it was stored when it began, the file stays whole, and nothing is used after it
// is gone (the native build runs under AddressSanitizer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CommandRun.h"
#include "FakePage.h"
#include "Fakes.h"
#include "RecordBuilders.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/DataFile.h"
#include "store/StoreFile.h"

namespace ew::commands {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

const char kUrl[] = "https://example.test/login";

// The page's inputs as the snapshot holds them, and as the page shows them before the restore.
struct Input {
    int32_t ordinal;
    const char* name;
    const char* type;
    const char* stored;
    const char* shown;
};
const Input kInputs[] = {
    {3, "user", "text", "alice", "typed"},
    {4, "pass", "password", "s3cret", ""},
    {6, "mail", "email", "alice@example.test", "x@y"},
    {9, "note", "textarea", "a long note, stored", "draft"},
    {12, "city", "select-one", "tpe", "khh"},
};

// One host with the plugin, its store loaded from a file that holds the page's snapshot, and the
// page showing other values.
struct Scene {
    Scene() {
        store::Fields fields;
        for (const Input& input : kInputs) {
            const std::string key = std::to_string(input.ordinal) + "_" + input.name;
            const bool password = std::string(input.type) == "password";
            fields.push_back(test::Field(
                key, input.type, password ? test::Sealed(input.stored, protection) : input.stored,
                0, password));
            page.elements.push_back({input.ordinal, input.name, input.type, input.shown});
        }
        // Another page's snapshot, before and after this one, which no command here may lose.
        const std::vector<store::PageRecord> pages = {
            test::Page("https://other.test/", "Other", {{"0_q", "text", "kept"}}),
            test::Page(kUrl, "Sign in", fields)};
        disk.files[kDataFile] = *store::EncodeStore(pages, &protection);
        page.url = kUrl;
        store::LoadStore(ctx);
    }

    // Runs `script` inside the `at`-th PutValue of a restore (once: a PutValue of the commands
    // it runs does not run it again), then the restore's own PutValue calls go on.
    void RestoreRunningAt(int at, const std::function<void()>& script) {
        bool ran = false;
        page.puts = 0;
        page.onPut = [&, at](int put) {
            if (put != at || ran) return;
            ran = true;
            script();
        };
        Environment env{ctx, page};
        Restore(env);
        page.onPut = nullptr;
        EXPECT_TRUE(ran) << "the script did not run";
    }
    void Run(void (*command)(Environment&)) { RunOn(command, page, ctx); }

    // The values the page holds now, and those the snapshot held, input by input.
    std::vector<std::string> PageValues() const {
        std::vector<std::string> values;
        for (const test::FakeElement& element : page.elements) values.push_back(element.value);
        return values;
    }
    static std::vector<std::string> Stored() {
        std::vector<std::string> values;
        for (const Input& input : kInputs) values.emplace_back(input.stored);
        return values;
    }
    // "url: value value ..." for every page of the file, which must be whole.
    std::vector<std::string> OnDisk() {
        std::vector<std::string> pages;
        const store::DecodeResult file = store::DecodeStore(disk.files.at(kDataFile), &protection);
        EXPECT_EQ(file.verdict.status, store::FileStatus::Complete);
        for (const store::PageRecord& record : file.pages) {
            std::string line = record.url.Copy() + ":";
            for (const store::FieldRecord& field : record.fields) {
                line +=
                    " " + (field.sealed
                               ? std::string(store::UnsealValue(field.value, protection)->View())
                               : field.value.Copy());
            }
            pages.push_back(line);
        }
        return pages;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const test::FakeHost::Message& m : host.messages) texts.push_back(m.text);
        return texts;
    }

    test::MemoryFiles disk;
    test::FakeHost host{kDir};
    test::ReversibleSeal protection;
    store::PageStore store;
    store::StoreContext ctx{store, host, disk, protection};
    test::FakePage page;
};

const std::string kOther = "https://other.test/: kept";
const std::string kSnapshot =
    std::string(kUrl) + ": alice s3cret alice@example.test a long note, stored tpe";

// What the page's script runs, at which PutValue of the restore, and what the file holds after:
// each command that can change the store, at the first write (the record then has every field
// still to write) and at the last but one.
TEST(PageScriptTest, RestoreWritesTheWholeSnapshotWhateverTheScriptRuns) {
    struct Case {
        const char* name;
        int at;
        std::function<void(Scene&)> script;
        std::vector<std::string> onDisk;  // (empty: as before)
    };
    // The capture inside the first write sees the first input restored and the others as the
    // page showed them.
    const std::string capturedAtFirst = std::string(kUrl) + ": alice  x@y draft khh";
    const std::string capturedAtFourth =
        std::string(kUrl) + ": alice s3cret alice@example.test a long note, stored khh";
    const Case cases[] = {
        {"capture, replacing", 1, [](Scene& t) { t.Run(Capture); }, {kOther, capturedAtFirst}},
        {"capture, replacing", 4, [](Scene& t) { t.Run(Capture); }, {kOther, capturedAtFourth}},
        {"capture, declined",
         1,
         [](Scene& t) {
             t.host.answers = {spx::kIdNo};
             t.Run(Capture);
         },
         {}},
        {"clear", 1, [](Scene& t) { t.Run(Clear); }, {"none"}},
        {"clear", 4, [](Scene& t) { t.Run(Clear); }, {"none"}},
        {"restore", 1, [](Scene& t) { t.Run(Restore); }, {}},
        {"restore", 3, [](Scene& t) { t.Run(Restore); }, {}},
        // What a panel made anew does: the store read again from the file.
        {"the store read again", 1, [](Scene& t) { store::LoadStore(t.ctx); }, {}},
        {"the store read again", 4, [](Scene& t) { store::LoadStore(t.ctx); }, {}},
        // Capture and clear in turn, then the store read again: every record replaced twice.
        {"capture, clear, read again",
         2,
         [](Scene& t) {
             t.Run(Capture);
             t.Run(Clear);
             store::LoadStore(t.ctx);
         },
         {"none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at write " + std::to_string(c.at));
        // Each case from the same file and the same page.
        Scene t;
        t.RestoreRunningAt(c.at, [&] { c.script(t); });
        // Every field of the snapshot written with the value it held when the restore began,
        // the restore's own writes last.
        EXPECT_THAT(t.PageValues(), ElementsAreArray(Scene::Stored()));
        for (size_t i = 0; i < t.page.elements.size(); ++i) {
            ASSERT_FALSE(t.page.elements[i].writes.empty()) << i;
            EXPECT_EQ(t.page.elements[i].writes.back(), kInputs[i].stored) << i;
        }
        if (c.onDisk.empty()) {
            EXPECT_THAT(t.OnDisk(), ElementsAre(kOther, kSnapshot));
        } else if (c.onDisk[0] == "none") {
            EXPECT_THAT(t.OnDisk(), IsEmpty());
        } else {
            EXPECT_THAT(t.OnDisk(), ElementsAreArray(c.onDisk));
        }
    }
}

// The capture's question inside a write shows the stored title and, answered, the capture is
// told as stored or left; the restore around it shows nothing of its own.
TEST(PageScriptTest, CommandsInsideAWriteSayWhatTheyDid) {
    Scene t;
    t.host.answers = {spx::kIdYes};
    t.RestoreRunningAt(2, [&t] { t.Run(Capture); });
    EXPECT_THAT(t.Messages(), ElementsAre(FormatCaptureQuestion("Sign in"), texts::kCaptureStored));

    t.host.messages.clear();
    t.host.answers = {spx::kIdNo};
    t.RestoreRunningAt(2, [&t] { t.Run(Capture); });
    EXPECT_THAT(t.Messages(), ElementsAre(FormatCaptureQuestion("Sign in")));

    t.host.messages.clear();
    t.host.answers = {spx::kIdYes};
    t.RestoreRunningAt(1, [&t] { t.Run(Clear); });
    EXPECT_THAT(t.Messages(), ElementsAre(texts::kClearQuestion, texts::kClearDone));
    // Cleared: a restore now finds nothing to write, and says so.
    t.host.messages.clear();
    t.Run(Restore);
    EXPECT_THAT(t.Messages(), ElementsAre(texts::kRestoreNoRecord));
}

// Capture asks before it replaces; while the user reads the question the host runs on, and the
// page may be restored, cleared or read again: the capture looks the page up again after the
// answer and replaces only what is there then.
TEST(PageScriptTest, CaptureLooksThePageUpAgainAfterItsQuestion) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> meanwhile;
        std::vector<std::string> onDisk;
    };
    const std::string captured = std::string(kUrl) + ": typed  x@y draft khh";
    const Case cases[] = {
        {"clear", [](Scene& t) { t.Run(Clear); }, {captured}},
        {"the store read again", [](Scene& t) { store::LoadStore(t.ctx); }, {kOther, captured}},
        {"another capture", [](Scene& t) { t.Run(Capture); }, {kOther, captured}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene t;
        bool ran = false;
        t.host.onMessage = [&](const test::FakeHost::Message& m) {
            if (ran || m.text != FormatCaptureQuestion("Sign in")) return;
            ran = true;
            c.meanwhile(t);
        };
        t.Run(Capture);
        t.host.onMessage = nullptr;
        EXPECT_TRUE(ran);
        EXPECT_THAT(t.OnDisk(), ElementsAreArray(c.onDisk));
        EXPECT_EQ(t.Messages().back(), texts::kCaptureStored);
    }
}

}  // namespace
}  // namespace ew::commands
