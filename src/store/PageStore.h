// The ordered list of page records, in the order of their latest capture: the data file's bytes
// as it was read (a copy in memory, never a mapping, which would keep another process from
// replacing the file) with an index of its pages, each decoded only when a command asks for it,
// and the records that commands added since.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/Files.h"
#include "store/LayoutReader.h"
#include "store/Records.h"

namespace ew::store {

class PasswordSeal;

class PageStore {
public:
    PageStore() = default;
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;
    PageStore(PageStore&&) noexcept = default;
    PageStore& operator=(PageStore&&) noexcept = default;
    ~PageStore() = default;

    // The store becomes the pages of a data file's `bytes`: every page that reads whole, with the
    // exact texts and frames bound to it, as DecodeStore reads them; none is decoded here. A file
    // of a newer version gives none. The bytes are kept, and the store is as a load or a save
    // leaves it (Committed).
    void Mirror(std::string bytes);
    // As Mirror, with the file at `path` read whole (its size is what the read gave), its bytes
    // looked at as they come. The outcome of the read (no bytes); the store changes only when it
    // is Read.
    FileRead ReadFrom(Files& files, const std::string& path);
    // The verdict of the file it mirrors (JudgeDataFile's); of no file, a complete one of none.
    const FileVerdict& File() const { return file_; }

    size_t Size() const { return slots_.size() - gone_; }
    bool Empty() const { return Size() == 0; }
    // The page at `index`, decoded when first asked for. The reference stays valid until the
    // store is next changed.
    const PageRecord& Page(size_t index) const;
    // Every page, decoded, in order: copies.
    std::vector<PageRecord> Pages() const;

    // The first record whose URL equals `url` when the ASCII letters A-Z are compared without
    // regard to case (every other byte must be equal); nullptr when none. Only the pages whose
    // URL is so are decoded. The pointer stays valid until a record is removed (AppendPage
    // keeps it) or the store is replaced.
    const PageRecord* FindPageByUrl(std::string_view url) const;
    // As above; and a record that has an exact URL must have `exactUrl` (the page's URL as it
    // gave it, where its ANSI form lost something; empty otherwise), A-Z folded, so that two
    // addresses that differ only in characters the code page lacks are two pages. A record
    // without one (from an earlier version, or one whose URL fits the code page) matches by
    // its ANSI URL alone (IsPageAt).
    const PageRecord* FindPageByUrl(std::string_view url, std::string_view exactUrl) const;

    // Puts a copy of the record at the end; running out of memory leaves the store as it was.
    void AppendPage(PageRecord record);

    // Removes the first record with `record`'s URL and exact URL, each identical byte for byte
    // (so that of two addresses differing only in characters the code page lacks, the one meant
    // goes); nothing when none has. `record` may be one of this store's own, as FindPageByUrl
    // returns it.
    void RemovePage(const PageRecord& record);

    void RemoveAllPages();

    // Puts `pages` in place of every record, in their order.
    void ReplaceAllPages(std::vector<PageRecord> pages);

    // The records added since the store was last Committed (by a load or a save), in order.
    std::vector<const PageRecord*> Added() const;
    // Whether the store holds what it held when it was last Committed.
    bool Unchanged() const { return gone_ == 0 && added_ == 0; }

    // Writes the store's pages as they are now, as WriteStore writes records: the pages of the
    // file it mirrors as their bytes stand, those added or changed encoded, each with its exact
    // texts. Before a record is written, its password values not yet sealed are sealed through
    // `protection` (SealPagePasswords); a page of the file that holds an older plain password
    // is decoded for that first. The first failure (a seal too) ends it.
    FileDone Write(NewFile& out, PasswordSeal* protection);
    // Writes, as Write would, the store as it was when last Committed (no seal is asked for):
    // the bytes of the file that the last load read or the last save wrote.
    FileDone WriteCommitted(NewFile& out) const;
    // What the store holds now is what the file holds: the pages removed since are forgotten,
    // those added are its own.
    void Commit();

private:
    static constexpr uint32_t kOwn = 0xFFFFFFFFu;
    struct Slot {
        uint32_t page = kOwn;  // of the file's pages, or kOwn for a record of the store's own
        bool gone = false;     // removed since the store was last Committed
        bool added = false;    // added since then
        mutable std::unique_ptr<PageRecord> record;  // decoded, or the store's own
    };

    // Makes the store the file's `bytes`, whose pages' part of the verdict is `file`, with what
    // the walk over its pages found (IndexSink): by page, whether it is written anew (it holds a
    // password an older writer left plain) and its URL's hash.
    void Index(std::string bytes, FileVerdict file, std::vector<bool> anew,
               std::vector<uint32_t> urls);
    const Slot& Live(size_t index) const;
    const PageRecord& RecordOf(const Slot& slot) const;
    bool UrlIs(const Slot& slot, std::string_view url) const;
    bool MayBeAt(const Slot& slot, uint32_t urlHash) const;
    std::string_view PageBytes(uint32_t page) const;
    // The bytes of the page's entry of frames in the file (as ReadFramesEntry reads it), or none.
    std::string_view FramesEntryBytes(uint32_t page) const;
    FileDone WriteSlots(NewFile& out, bool committed) const;

    std::string bytes_;
    FileVerdict file_;
    // Of each page of the file, by page: its first entry of exact texts among file_.entries (or
    // none), and whether it is written anew rather than as its bytes stand (a password that an
    // older writer left plain, or exact texts in more than one entry).
    std::vector<uint32_t> entryOf_;
    std::vector<bool> writtenAnew_;
    // Of each page of the file, by page: its entry of frames among file_.frameEntries, or none;
    // empty when the file has no frames. An entry whose frames do not read whole is none, as a
    // decode of the file gives the page no frames.
    std::vector<uint32_t> framesOf_;
    // Of each page of the file, a hash of its URL with A-Z folded: a lookup compares the URLs of
    // those pages alone whose hash is the one it looks for.
    std::vector<uint32_t> urlHash_;
    std::vector<Slot> slots_;
    size_t gone_ = 0;
    size_t added_ = 0;
};

// True when a and b are equal with ASCII letters folded (no multibyte-aware folding).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// True when `record` is the snapshot of the page at `url` (ANSI), `exactUrl` (as the page gave it
// where its ANSI form lost something; empty otherwise): the rule of FindPageByUrl with both.
bool IsPageAt(const PageRecord& record, std::string_view url, std::string_view exactUrl);

}  // namespace ew::store
