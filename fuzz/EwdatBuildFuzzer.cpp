// libFuzzer target for `ewdat build`'s JSON reader: any bytes given as the JSON file either build
// a data file that reads back whole (within the decoder's memory bound), whose dump builds the
// same bytes again, or are refused with exactly one line on stderr that names the JSON file and
// is the tool's own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Ewdat.h"
#include "Fakes.h"
#include "CountedHeap.h"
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
    IdentitySeal protection;
    ew::ewdat::Environment env{files, protection};
    std::ostringstream out, err;
    const int code = ew::ewdat::Run(args, env, out, err);
    return {code, out.str(), err.str()};
}

void Check(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    // A double-byte code page, or the single-byte one whose gaps the tool fills itself: one of
    // them for each input, so that each run costs one build.
    const char* codePage = size % 2 == 0 ? "950" : "1252";
    {
        ew::test::MemoryFiles files;
        files.files["in.json"] = json;
        const Result built = Run({"build", "--codepage", codePage, "in.json", "out.dat"}, files);
        Check(built.out.empty());
        if (built.code != 0) {
            Check(built.code == 2);
            Check(built.err.rfind("ewdat: in.json: ", 0) == 0);
            Check(built.err.find('\n') == built.err.size() - 1);
            // The parser's own text never shows; a name from the input may, quoted.
            Check(built.err.find("json.exception") == std::string::npos ||
                  json.find("json.exception") != std::string::npos);
            Check(files.files.size() == 1);  // nothing written, no temporary file left
            return 0;
        }
        Check(built.err.empty());
        Check(files.files.size() == 2);
        const std::string image = files.files.at("out.dat");
        Check(ew::store::ValidateDataFile(image).status ==
              ew::store::DecodeResult::Status::Complete);
        {
            // The file read back as dump reads it, within the decoder's bound.
            IdentitySeal protection;
            ew::test::StartHeapPeak();
            const ew::store::DecodeResult read = ew::store::DecodeStore(image, &protection);
            ew::test::CheckHeapPeak("the decode", image.size());
            Check(read.status == ew::store::DecodeResult::Status::Complete);
        }

        const Result dumped = Run({"dump", "--codepage", codePage, "out.dat"}, files);
        Check(dumped.code == 0 && dumped.err.empty());
        files.files["again.json"] = dumped.out;
        const Result again =
            Run({"build", "--codepage", codePage, "again.json", "again.dat"}, files);
        Check(again.code == 0 && again.err.empty());
        Check(files.files.at("again.dat") == image);
    }
    return 0;
}
