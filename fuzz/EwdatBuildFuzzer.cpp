// libFuzzer target for `ewdat build`'s JSON reader and `ewdat dump`'s reading of a data file.
// Any bytes given as the JSON file either build a data file that reads back whole (within the
// decoder's memory bound), whose dump builds the same bytes again, exact texts and all, or are
// refused with exactly one line on stderr that names the JSON file and is the tool's own text.
// The same bytes given as a data file dump the pages that the store's own reader reads from them,
// each with the exact texts it binds to it, whatever the bytes hold (an addition damaged, left
// behind, its entries in any order), or are refused in one line. Its seeds hold dumps and data
// files both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CountedHeap.h"
#include "Ewdat.h"
#include "Fakes.h"
#include "IdentitySeal.h"
#include "store/DataFile.h"
#include "store/Validate.h"

namespace {

using ew::test::IdentitySeal;

struct Result {
    int code;
    std::string out;
    std::string err;
};

Result Run(const std::vector<std::string>& args, ew::test::MemoryFiles& files) {
    IdentitySeal seal;
    ew::ewdat::Environment env{files, seal};
    std::ostringstream out, err;
    const int code = ew::ewdat::Run(args, env, out, err);
    return {code, out.str(), err.str()};
}

void Check(bool condition) {
    if (!condition) abort();
}

// A refusal: one line that names the file, in the tool's own words.
void CheckRefusal(const Result& r, const std::string& file, const std::string& input) {
    Check(r.code == 2);
    Check(r.err.rfind("ewdat: " + file + ": ", 0) == 0);
    Check(r.err.find('\n') == r.err.size() - 1);
    // The parser's own text never shows; a name from the input may, quoted.
    Check(r.err.find("json.exception") == std::string::npos ||
          input.find("json.exception") != std::string::npos);
}

// An exact text as the dump shows it: a sealed value without its prefix.
std::string Shown(std::string_view text, bool sealed) {
    return std::string(sealed && ew::store::HasSealPrefix(text)
                           ? text.substr(ew::store::kSealPrefixText.size())
                           : text);
}

// The dump of a data file against the store's reading of the same bytes: the same pages, the
// same verdict, and on every page and field exactly the exact texts the reader bound to it.
void CheckDumpOfAFile(const std::string& bytes, const char* codePage) {
    ew::test::MemoryFiles files;
    files.files["in.dat"] = bytes;
    const Result dumped = Run({"dump", "--codepage", codePage, "in.dat"}, files);
    Check(files.files.size() == 1 && files.files.at("in.dat") == bytes);
    IdentitySeal seal;
    const ew::store::DecodeResult read = ew::store::DecodeStore(bytes, &seal);
    if (read.verdict.status == ew::store::FileStatus::Newer) {
        Check(dumped.code == 3 && dumped.out.empty());
        return;
    }
    if (dumped.code == 2) {
        // A text that is no text of the code page, or an exact one that is no UTF-8.
        CheckRefusal(dumped, "in.dat", bytes);
        Check(!nlohmann::json::accept(dumped.out));
        return;
    }
    if (bytes.size() < 4) {
        Check(dumped.code == 1 && dumped.out.empty());
        return;
    }
    Check(dumped.code == (read.verdict.status == ew::store::FileStatus::Damaged ? 1 : 0));
    Check(dumped.err.empty() == (dumped.code == 0));
    const nlohmann::json json = nlohmann::json::parse(dumped.out);
    const nlohmann::json& pages = json["pages"];
    Check(pages.size() == read.pages.size());
    for (size_t p = 0; p < read.pages.size(); ++p) {
        const ew::store::PageRecord& page = read.pages[p];
        const nlohmann::json& shown = pages[p];
        const ew::store::ExactTexts* exact = page.exact.get();
        const bool pageExact = exact && (!exact->title.empty() || !exact->url.empty());
        Check(shown.contains("exact") == pageExact);
        if (pageExact) {
            Check(shown["exact"].value("title", "") == exact->title);
            Check(shown["exact"].value("url", "") == exact->url);
        }
        Check(shown["fields"].size() == page.fields.size());
        for (size_t f = 0; f < page.fields.size(); ++f) {
            const nlohmann::json& field = shown["fields"][f];
            const ew::store::ExactField* texts = exact ? exact->Field(uint32_t(f)) : nullptr;
            const bool any =
                texts && (!texts->key.empty() || !texts->type.empty() || !texts->value.empty());
            Check(field.contains("exact") == any);
            if (!any) continue;
            const nlohmann::json& e = field["exact"];
            Check(e.value("key", "") == texts->key && e.value("type", "") == texts->type);
            const char* member = texts->valueSealed ? "sealed" : "value";
            Check(e.value(member, "") == Shown(texts->value, texts->valueSealed));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // A double-byte code page, or the single-byte one whose gaps the tool fills itself: one of
    // them for each input, so that each run costs one build.
    const char* codePage = size % 2 == 0 ? "950" : "1252";
    CheckDumpOfAFile(input, codePage);

    ew::test::MemoryFiles files;
    files.files["in.json"] = input;
    const Result built = Run({"build", "--codepage", codePage, "in.json", "out.dat"}, files);
    Check(built.out.empty());
    if (built.code != 0) {
        CheckRefusal(built, "in.json", input);
        Check(files.files.size() == 1);  // nothing written, no temporary file left
        return 0;
    }
    Check(built.err.empty());
    Check(files.files.size() == 2);
    const std::string image = files.files.at("out.dat");
    Check(ew::store::JudgeDataFile(image).status == ew::store::FileStatus::Complete);
    {
        // The file read back as dump reads it, within the decoder's bound.
        IdentitySeal seal;
        ew::test::StartHeapPeak();
        const ew::store::DecodeResult read = ew::store::DecodeStore(image, &seal);
        ew::test::CheckHeapPeak("the decode", image.size());
        Check(read.verdict.status == ew::store::FileStatus::Complete);
    }
    CheckDumpOfAFile(image, codePage);

    const Result dumped = Run({"dump", "--codepage", codePage, "out.dat"}, files);
    Check(dumped.code == 0 && dumped.err.empty());
    files.files["again.json"] = dumped.out;
    const Result again = Run({"build", "--codepage", codePage, "again.json", "again.dat"}, files);
    Check(again.code == 0 && again.err.empty());
    Check(files.files.at("again.dat") == image);
    return 0;
}
