// The store changing under a command of the real plugin, in spxhost.exe under Wine: while the
// replace question of a capture is open (the host rebuilds the panel, another page is captured,
// the store is cleared from the menu, the page changes), and in a second host on the same data
// folder. No run may crash or keep anything of the host's, the data file must hold one snapshot
// of each address, and no snapshot a user was told is stored may be missing from it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "ProgramRun.h"
#include "RecordBuilders.h"
#include "commands/Texts.h"
#include "spx/Codes.h"
#include "store/DataFile.h"

namespace {

using ew::test::Outcome;
using ew::test::ReadText;
using ew::test::ShownMessage;
using ew::test::TemporaryFolder;
using ew::test::WriteText;

const std::string kUrlA = "https://a.example/sign-in";
const std::string kUrlB = "https://b.example/";
const std::string kUrlC = "https://c.example/account";
const std::string kUrlD = "https://d.example/";
const std::string kUrlE = "https://e.example/";

// A page of one text input, "0_user" once captured, described in `folder`; its path.
std::string PageFile(const std::string& folder, const std::string& url, const std::string& user) {
    const std::string path = folder + "page-" + user + ".json";
    const nlohmann::json page{
        {"url", url},
        {"title", "Page of " + user},
        {"elements", {{{"tag", "INPUT"}, {"name", "user"}, {"type", "text"}, {"value", user}}}}};
    WriteText(path, page.dump());
    return path;
}

ew::store::PageRecord Snapshot(const std::string& url, const std::string& user) {
    return ew::test::Page(url, "Page of " + user, {{"0_user", "text", user}});
}

void WriteDataFile(const std::string& folder, const std::vector<ew::store::PageRecord>& pages) {
    WriteText(folder + ew::store::kDataFileName, ew::store::EncodeStore(pages, nullptr).value());
}

// The data file's snapshots as "URL=user", in address order: one for each URL means no two
// entries with one URL.
std::vector<std::string> Snapshots(const std::string& folder) {
    const ew::store::DecodeResult file =
        ew::store::DecodeStore(ReadText(folder + ew::store::kDataFileName), nullptr);
    EXPECT_EQ(file.verdict.status, ew::store::FileStatus::Complete) << file.verdict.damage;
    std::vector<std::string> snapshots;
    for (const ew::store::PageRecord& page : file.pages) {
        std::string user;
        for (const auto& field : page.fields) {
            if (field.key == "0_user") user = std::string(field.value);
        }
        snapshots.push_back(page.url.Copy() + "=" + user);
    }
    std::sort(snapshots.begin(), snapshots.end());
    return snapshots;
}

// The messages a run showed, each as "flags hex".
std::vector<std::string> Messages(const Outcome& run) {
    std::vector<std::string> messages;
    for (const std::string& line : run.lines) {
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_object() && parsed.value("call", "") == "ShowMessage") {
            messages.push_back(ShownMessage(parsed));
        }
    }
    return messages;
}

const std::string kStored =
    ShownMessage(ew::spx::kIconInformation, ew::commands::texts::kCaptureStored);

// A capture of a page whose address already has a snapshot asks before it replaces it; the
// answer is Yes, and the question is the run's first message. While it is open, the host and
// the user change the store and the page in every way they can. The store holds three more
// pages around the one asked about, so that a record left behind by a reload lies in memory
// that is given out again.
TEST(StoreChangesTest, WhatHappensInsideTheReplaceQuestionNeitherCrashesNorDoublesASnapshot) {
    const std::vector<std::string> others = {kUrlB + "=bob", kUrlD + "=dave", kUrlE + "=eve"};
    auto with = [&others](std::vector<std::string> snapshots) {
        snapshots.insert(snapshots.end(), others.begin(), others.end());
        std::sort(snapshots.begin(), snapshots.end());
        return snapshots;
    };
    struct Case {
        const char* what;
        std::string steps;  // run inside the question; PAGE-C stands for page C's file
        const char* answers;
        std::vector<std::string> snapshots;  // the file's at the end, in address order
    } cases[] = {
        {"a panel rebuild", "destroy-panel create-panel", "yes", with({kUrlA + "=new"})},
        {"a capture of another page", "page PAGE-C click 2", "yes",
         with({kUrlA + "=new", kUrlC + "=carol"})},
        {"clear from the menu", "menu clear", "yes,yes", {kUrlA + "=new"}},
        {"a page change", "page PAGE-C", "yes", with({kUrlA + "=new"})},
        // The capture inside answers its own message (1, OK), the clear its question.
        {"all of them in turn",
         "destroy-panel create-panel page PAGE-C click 2 menu clear",
         "yes,1,yes",
         {kUrlA + "=new"}},
    };
    const TemporaryFolder pages("question-pages");
    const std::string pageA = PageFile(pages.Path(), kUrlA, "new");
    const std::string pageC = PageFile(pages.Path(), kUrlC, "carol");
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder data("question-data");
        WriteDataFile(data.Path(), {Snapshot(kUrlB, "bob"), Snapshot(kUrlA, "old"),
                                    Snapshot(kUrlD, "dave"), Snapshot(kUrlE, "eve")});
        for (size_t at; (at = c.steps.find("PAGE-C")) != std::string::npos;) {
            c.steps.replace(at, 6, pageC);
        }
        const Outcome run = ew::test::RunProgram(
            ew::test::SpxhostPath(),
            {"--data-dir", data.Path(), "--page", pageA, "--answers", c.answers, "--during-message",
             "1:" + c.steps, "init", "create-panel", "click", "2", "destroy-panel"});
        // Every case is checked to its end, whatever the one before did.
        EXPECT_TRUE(ew::test::RanToItsEnd(run));
        const std::vector<std::string> messages = Messages(run);
        const std::string question = std::to_string(ew::spx::kYesNoExclamation) + " ";
        EXPECT_TRUE(messages.size() >= 2 && messages.front().rfind(question, 0) == 0)
            << testing::PrintToString(messages);
        // The capture that asked is the last to end: its stored message is the run's last.
        EXPECT_EQ(messages.empty() ? "" : messages.back(), kStored);
        EXPECT_EQ(Snapshots(data.Path()), c.snapshots);
    }
}

// A restore from the panel whose page runs a script inside the second put_value (--during-put):
// the script captures the page (answered yes or no), clears the store from the menu, restores
// from the menu, or the host makes the panel anew. The restore still writes every field of the
// snapshot with the value it held when it began, nothing of the host's is kept, and the file is
// whole with what the script's commands made of it.
TEST(StoreChangesTest, WhatThePagesScriptRunsInsideARestoreNeitherCrashesNorCutsTheSnapshot) {
    const nlohmann::json elements = {
        {{"tag", "HTML"}},
        {{"tag", "BODY"}},
        {{"tag", "FORM"}},
        {{"tag", "INPUT"}, {"name", "user"}, {"type", "text"}, {"value", "typed"}},
        {{"tag", "INPUT"}, {"name", "pin"}, {"type", "password"}, {"value", ""}},
        {{"tag", "TEXTAREA"}, {"name", "note"}, {"value", "draft"}},
        {{"tag", "INPUT"}, {"name", "mail"}, {"type", "email"}, {"value", "x@y"}}};
    const std::vector<std::string> stored = {"alice", "s3cret", "a note, stored",
                                             "alice@a.example"};
    const ew::store::PageRecord snapshot = ew::test::Page(kUrlA, "Sign in",
                                                          {{"3_user", "text", stored[0]},
                                                           {"4_pin", "password", stored[1]},
                                                           {"5_note", "textarea", stored[2]},
                                                           {"6_mail", "email", stored[3]}});
    // The file's snapshots as "URL: user note mail" (the password is sealed), in file order.
    auto inFile = [](const std::string& folder) {
        const ew::store::DecodeResult file =
            ew::store::DecodeStore(ReadText(folder + ew::store::kDataFileName), nullptr);
        EXPECT_EQ(file.verdict.status, ew::store::FileStatus::Complete) << file.verdict.damage;
        std::vector<std::string> snapshots;
        for (const ew::store::PageRecord& page : file.pages) {
            std::string line = page.url.Copy() + ":";
            for (const auto& field : page.fields) {
                if (field.type != "password") line += " " + field.value.Copy();
            }
            snapshots.push_back(line);
        }
        return snapshots;
    };
    const std::string kept = kUrlA + ": alice a note, stored alice@a.example";
    const std::string other = kUrlB + ": bob";
    struct Case {
        const char* what;
        const char* steps;  // run inside the restore's second put_value
        const char* answers;
        std::vector<std::string> snapshots;
    } cases[] = {
        // The capture reads the page with its first two fields restored.
        {"a capture, replacing", "click 2", "yes", {other, kUrlA + ": alice draft x@y"}},
        {"a capture, declined", "click 2", "no", {other, kept}},
        {"clear from the menu", "menu clear", "yes", {}},
        {"restore from the menu", "menu restore", "", {other, kept}},
        {"a panel rebuild", "destroy-panel create-panel", "", {other, kept}},
        // The capture's question and message, the clear's question; the restore from the menu
        // then finds no snapshot and says so.
        {"all of them in turn",
         "destroy-panel create-panel click 2 menu clear menu restore",
         "yes,1,yes",
         {}},
    };
    const TemporaryFolder pages("script-pages");
    const std::string pageA = pages.File("page-a.json");
    WriteText(pageA,
              nlohmann::json{{"url", kUrlA}, {"title", "Sign in"}, {"elements", elements}}.dump());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TemporaryFolder data("script-data");
        // The password plain, as an older file carries it: no seal is at hand here.
        WriteText(
            data.Path() + ew::store::kDataFileName,
            ew::store::EncodeStore({Snapshot(kUrlB, "bob"), snapshot}, nullptr, true).value());
        const std::string pageOut = data.File("page-out.json");
        std::vector<std::string> args = {
            "--data-dir", data.Path(), "--page",       pageA,
            "--page-out", pageOut,     "--during-put", std::string("2:") + c.steps};
        if (*c.answers) args.insert(args.end(), {"--answers", c.answers});
        args.insert(args.end(), {"init", "create-panel", "click", "1", "destroy-panel"});
        const Outcome run = ew::test::RunProgram(ew::test::SpxhostPath(), args);
        // No crash, and every reference and text of the host's given back.
        EXPECT_TRUE(ew::test::RanToItsEnd(run));
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), R"({"during-put":2,"done":true})"),
                  run.lines.end());
        const nlohmann::json out = nlohmann::json::parse(ReadText(pageOut));
        std::vector<std::string> values;
        for (const nlohmann::json& element : out.at("elements")) {
            const std::string tag = element.value("tag", "");
            if (tag == "INPUT" || tag == "TEXTAREA") values.push_back(element.value("value", ""));
        }
        EXPECT_EQ(values, stored);
        EXPECT_EQ(inFile(data.Path()), c.snapshots);
    }
}

// Two hosts on one data folder, each loading the store (its panel) and then capturing a page
// of its own, in every order of those four events; each host waits for a file the other
// touches after its event before its own next one. Both are told their snapshot is stored,
// and the file holds both, beside the snapshot it held before.
TEST(StoreChangesTest, TwoHostsOnOneDataFolderKeepBothSnapshotsInEveryInterleaving) {
    const TemporaryFolder pages("two-hosts-pages");
    const std::string page[2] = {PageFile(pages.Path(), kUrlA, "alice"),
                                 PageFile(pages.Path(), kUrlB, "bob")};
    const char* const names[2] = {"A", "B"};
    int interleavings = 0;
    // Bit k of `order` says which host has the k-th event; each host's first event is its
    // load, its second its capture.
    for (unsigned order = 0; order < 16; ++order) {
        int events[2] = {0, 0};
        for (int k = 0; k < 4; ++k) ++events[(order >> k) & 1];
        if (events[0] != 2) continue;
        ++interleavings;
        const TemporaryFolder data("two-hosts-data");
        WriteDataFile(data.Path(), {Snapshot(kUrlC, "carol")});
        std::vector<std::string> steps[2] = {{"init"}, {"init"}};
        std::string trace;
        int done[2] = {0, 0};
        for (int k = 0; k < 4; ++k) {
            const int host = (order >> k) & 1;
            std::vector<std::string>& mine = steps[host];
            if (k > 0) {
                mine.insert(mine.end(), {"wait-for", data.File("event-" + std::to_string(k))});
            }
            if (done[host]++ == 0) {
                mine.push_back("create-panel");
                trace += std::string(k ? ", " : "") + names[host] + " loads";
            } else {
                mine.insert(mine.end(), {"click", "2"});
                trace += std::string(", ") + names[host] + " captures";
            }
            mine.insert(mine.end(), {"touch", data.File("event-" + std::to_string(k + 1))});
        }
        SCOPED_TRACE(trace);
        Outcome runs[2];
        {
            std::vector<std::unique_ptr<ew::test::Started>> started;
            for (int host = 0; host < 2; ++host) {
                std::vector<std::string> args = {"--data-dir", data.Path(), "--page", page[host]};
                args.insert(args.end(), steps[host].begin(), steps[host].end());
                args.push_back("destroy-panel");
                started.push_back(
                    std::make_unique<ew::test::Started>(ew::test::SpxhostPath(), args));
            }
            for (int host = 0; host < 2; ++host) runs[host] = started[host]->Wait();
        }
        for (int host = 0; host < 2; ++host) {
            SCOPED_TRACE(names[host]);
            EXPECT_TRUE(ew::test::RanToItsEnd(runs[host]));
            EXPECT_EQ(Messages(runs[host]), std::vector<std::string>{kStored});
        }
        EXPECT_EQ(Snapshots(data.Path()),
                  (std::vector<std::string>{kUrlA + "=alice", kUrlB + "=bob", kUrlC + "=carol"}));
    }
    EXPECT_EQ(interleavings, 6);
}

// The data file opened to read or set its times, shared with every other reader and writer.
HANDLE OpenForTimes(const std::string& path, DWORD access) {
    const HANDLE file =
        CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    return file;
}

FILETIME WriteTimeOf(const std::string& path) {
    FILETIME written{};
    const HANDLE file = OpenForTimes(path, GENERIC_READ);
    EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    return written;
}

void SetWriteTime(const std::string& path, const FILETIME& written) {
    const HANDLE file = OpenForTimes(path, FILE_WRITE_ATTRIBUTES);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

// Host B replaces a snapshot by one of the same length while host A has the store loaded, and
// the file's write time is then set back to what A saw: the file looks as it did at A's load
// by its size and time. A's capture reads it all the same, and keeps B's snapshot.
TEST(StoreChangesTest, ASaveThatLeavesTheSizeAndTimeAsTheyWereIsNotLost) {
    const TemporaryFolder pages("same-stamp-pages");
    const TemporaryFolder data("same-stamp-data");
    const std::string file = data.Path() + ew::store::kDataFileName;
    WriteDataFile(data.Path(), {Snapshot(kUrlC, "carol")});
    const uint64_t size = ReadText(file).size();
    ew::test::Started a(ew::test::SpxhostPath(),
                        {"--data-dir", data.Path(), "--page", PageFile(pages.Path(), kUrlD, "dave"),
                         "init", "create-panel", "touch", data.File("loaded"), "wait-for",
                         data.File("changed"), "click", "2", "destroy-panel"});
    for (int i = 0;
         i < 1000 && GetFileAttributesA(data.File("loaded").c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i) {
        Sleep(20);
    }
    const FILETIME seen = WriteTimeOf(file);
    const Outcome b = ew::test::RunProgram(
        ew::test::SpxhostPath(),
        {"--data-dir", data.Path(), "--page", PageFile(pages.Path(), kUrlC, "karol"), "--answers",
         "yes", "init", "create-panel", "click", "2", "destroy-panel"});
    EXPECT_TRUE(ew::test::RanToItsEnd(b));
    ASSERT_EQ(ReadText(file).size(), size);
    SetWriteTime(file, seen);
    const FILETIME now = WriteTimeOf(file);
    EXPECT_EQ(CompareFileTime(&now, &seen), 0);
    WriteText(data.File("changed"), "");
    const Outcome run = a.Wait();
    EXPECT_TRUE(ew::test::RanToItsEnd(run));
    EXPECT_EQ(Messages(run), std::vector<std::string>{kStored});
    EXPECT_EQ(Snapshots(data.Path()),
              (std::vector<std::string>{kUrlC + "=karol", kUrlD + "=dave"}));
}

}  // namespace
