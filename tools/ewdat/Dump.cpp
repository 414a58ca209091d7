// dump: the pages as JSON, written a page at a time as they are read.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "JsonTexts.h"
#include "TextCodePage.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/Validate.h"

namespace ew::ewdat::detail {

namespace {

// Writes the pages as JSON as they come. Each page is made whole in one buffer (the largest
// page's JSON is the most it holds) before it is written, so that the first text of a page that
// cannot be shown (its title before its URL, and both before its fields) stops the dump before
// anything of that page goes out; what went out before is then no whole JSON.
class JsonPageWriter {
public:
    JsonPageWriter(const Command& c, const std::string& path, std::ostream& out, uint32_t version)
        : c_(c), path_(path), out_(out), version_(version), keepsAscii_(KeepsAscii(*c.codePage)) {}

    void Page(const store::PageRecord& page) {
        json_.clear();
        if (pages_ == 0) {
            Header();
        } else {
            json_ += ',';
        }
        ++pages_;
        json_ += '{';
        Document(page);
        if (page.frames && !page.frames->empty()) {
            json_ += ",\"frames\":[";
            for (size_t i = 0; i < page.frames->size(); ++i) {
                const store::FrameRecord& frame = (*page.frames)[i];
                frame_ = i + 1;
                json_ += i == 0 ? "{\"path\":" : ",{\"path\":";
                Exact(frame.path, "path");
                json_ += ',';
                Document(frame.page);
                json_ += '}';
            }
            frame_ = 0;
            json_ += ']';
        }
        json_ += '}';
        Write();
    }

    void End() {
        json_.clear();
        if (pages_ == 0) Header();
        json_ += "]}\n";
        Write();
    }

private:
    void Header() { json_ += "{\"version\":" + std::to_string(version_) + ",\"pages\":["; }

    // A page's, or a frame's, title, URL, exact texts and fields.
    void Document(const store::PageRecord& page) {
        json_ += "\"title\":";
        Ansi(page.title, "title");
        json_ += ",\"url\":";
        Ansi(page.url, "URL");
        const store::ExactTexts* exact = page.exact.get();
        if (exact && (!exact->title.empty() || !exact->url.empty())) {
            json_ += ",\"exact\":{";
            const char* comma = "";
            if (!exact->title.empty()) {
                json_ += "\"title\":";
                Exact(exact->title, "title");
                comma = ",";
            }
            if (!exact->url.empty()) {
                json_ += comma;
                json_ += "\"url\":";
                Exact(exact->url, "URL");
            }
            json_ += '}';
        }
        json_ += ",\"fields\":[";
        size_t nextExact = 0;
        for (size_t f = 0; f < page.fields.size(); ++f) {
            field_ = f + 1;
            const store::FieldRecord& field = page.fields[f];
            json_ += f == 0 ? "{\"key\":" : ",{\"key\":";
            Ansi(field.key, "key");
            json_ += ",\"type\":";
            Ansi(field.type, "type");
            if (field.sealed) {
                json_ += ",\"sealed\":";
                Ansi(field.value.substr(store::kSealPrefixText.size()), "value");
            } else {
                json_ += ",\"value\":";
                Ansi(field.value, "value");
            }
            json_ += ",\"checked\":";
            char number[16];
            json_.append(number, std::to_chars(number, number + sizeof number, field.checked).ptr);
            // The exact texts come by rising field index.
            while (exact && nextExact < exact->fields.size() && exact->fields[nextExact].field < f)
                ++nextExact;
            if (exact && nextExact < exact->fields.size() && exact->fields[nextExact].field == f)
                ExactField(exact->fields[nextExact]);
            json_ += '}';
        }
        field_ = 0;
        json_ += ']';
    }

    void ExactField(const store::ExactField& exact) {
        if (exact.key.empty() && exact.type.empty() && exact.value.empty()) return;
        json_ += ",\"exact\":{";
        const char* comma = "";
        if (!exact.key.empty()) {
            json_ += "\"key\":";
            Exact(exact.key, "key");
            comma = ",";
        }
        if (!exact.type.empty()) {
            json_ += comma;
            json_ += "\"type\":";
            Exact(exact.type, "type");
            comma = ",";
        }
        if (!exact.value.empty()) {
            json_ += comma;
            if (exact.valueSealed) {
                json_ += "\"sealed\":";
                const std::string_view value = exact.value;
                Exact(store::HasSealPrefix(value) ? value.substr(store::kSealPrefixText.size())
                                                  : value,
                      "value");
            } else {
                json_ += "\"value\":";
                Exact(exact.value, "value");
            }
        }
        json_ += '}';
    }

    // A text in the file's code page, as a JSON string.
    void Ansi(std::string_view text, const char* what) {
        if (keepsAscii_ && PlainJson(text)) return Plain(text);
        std::optional<std::string> utf8 = c_.codePage->ToUtf8(text);
        if (!utf8) Bad(std::string("the ") + what, "no text of " + CodePageName(c_));
        if (PlainUtf8(*utf8)) return Plain(*utf8);
        json_ += Json(std::move(*utf8)).dump();
    }

    // An exact text (generalized UTF-8, as the page gave it), as a JSON string.
    void Exact(std::string_view text, const char* what) {
        if (PlainUtf8(text)) return Plain(text);
        std::optional<std::string> shown = ExactJson(text);
        if (!shown) Bad(std::string("the exact ") + what, "no UTF-8 text");
        json_ += *shown;
    }

    void Plain(std::string_view text) {
        json_ += '"';
        json_ += text;
        json_ += '"';
    }

    [[noreturn]] void Bad(const std::string& what, const std::string& why) {
        std::string where = what;
        if (field_ != 0) where += " of field " + std::to_string(field_);
        if (frame_ != 0) where += " of frame " + std::to_string(frame_);
        FailAt(path_, where + " of page " + std::to_string(pages_) + " is " + why);
    }

    void Write() {
        out_.write(json_.data(), static_cast<std::streamsize>(json_.size()));
        // A dump cut short by a full disk must not pass for a whole one.
        if (!out_) Fail(kError, "the standard output cannot be written");
    }

    const Command& c_;
    const std::string& path_;
    std::ostream& out_;
    const uint32_t version_;
    const bool keepsAscii_;
    std::string json_;
    size_t pages_ = 0;  // begun
    size_t field_ = 0;  // the field being written, from 1; 0 outside the fields
    size_t frame_ = 0;  // the frame being written, from 1; 0 outside the frames
};

}  // namespace

int Dump(const Command& c, Environment& env, std::ostream& out, std::ostream& err) {
    const std::string& path = c.operands[0];
    // Read once to judge it and to find where its pages end, then page by page as JSON, with
    // each page's exact texts read from the sections as the page comes: neither the file nor
    // its records nor the JSON are ever held whole.
    const Scan scan = ScanFile(env, path);
    const store::FileVerdict& file = scan.verdict;
    if (file.status == store::FileStatus::Newer)
        FailAt(path, UnreadableVersion(file.version, "not read"), kNewer);
    // Without its version a file holds nothing to show.
    if (file.status == store::FileStatus::Damaged && scan.size < store::layout::kNumberBytes)
        FailAt(path, DamageMessage(file), kDamagedOrMissing);

    JsonPageWriter writer(c, path, out, file.version);
    // Each page's exact texts are read from the file as the page comes, the entries the verdict
    // found bound to their pages, in their order.
    FileWindow window(env, path, scan.stamp, scan.size);
    size_t next = 0;
    store::PieceDecoder::ExactFor exact = [&](uint32_t index, store::ExactEntry& entry) {
        if (next == file.entries.size() || file.entries[next].page != index) return false;
        const store::ExactEntrySpan& span = file.entries[next++];
        store::ByteReader in(window.Read(span.at, span.size));
        return store::ReadExactEntry(in, entry);
    };
    // Each page's frames, likewise, as the page comes.
    size_t nextFrames = 0;
    size_t index = 0;
    store::PieceDecoder decoder(
        &env.protection, file.pagesEnd,
        [&](store::PageRecord& page) {
            page.frames = FramesOf(file, index++, nextFrames, window, &env.protection);
            writer.Page(page);
        },
        std::move(exact));
    ReadAgain(env, path, scan, file.pagesEnd, decoder);
    decoder.Finish();
    writer.End();
    if (file.status == store::FileStatus::Damaged) {
        err << "ewdat: " << path << ": " << DamageMessage(file) << "\n";
        return kDamagedOrMissing;
    }
    return kOk;
}

}  // namespace ew::ewdat::detail
