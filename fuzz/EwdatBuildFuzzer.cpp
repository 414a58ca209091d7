// libFuzzer target for `ewdat build`'s JSON reader: any bytes given as the JSON file either build
// a data file that reads back whole, whose dump builds the same bytes again, or are refused with
// exactly one line on stderr that names the JSON file and is the tool's own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Ewdat.h"
#include "Validate.h"
#include "store/DataFile.h"

namespace {

class MapFiles : public ew::store::Files {
public:
    std::map<std::string, std::string> files;

    ew::store::FileRead ReadAll(const std::string& path) override {
        ew::store::FileRead result;
        auto it = files.find(path);
        if (it == files.end()) return result;
        result.status = ew::store::FileRead::Status::Read;
        result.bytes = it->second;
        return result;
    }
    bool WriteAndFlush(const std::string& path, std::string_view bytes) override {
        files[path] = std::string(bytes);
        return true;
    }
    bool Replace(const std::string& from, const std::string& to) override {
        auto it = files.find(from);
        if (it == files.end()) return false;
        files[to] = std::move(it->second);
        files.erase(from);
        return true;
    }
    void Remove(const std::string& path) override { files.erase(path); }
};

// Seals as the identity, so that a dump unseals every value and a build seals it the same way.
class IdentityProtection : public ew::store::DataProtection {
public:
    std::optional<std::string> Protect(std::string_view plain) override {
        return std::string(plain);
    }
    std::optional<std::string> Unprotect(std::string_view sealed) override {
        return std::string(sealed);
    }
};

struct Result {
    int code;
    std::string out;
    std::string err;
};

Result Run(const std::vector<std::string>& args, MapFiles& files) {
    IdentityProtection protection;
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
        MapFiles files;
        files.files["in.json"] = json;
        const Result built = Run({"build", "--codepage", codePage, "in.json", "out.dat"}, files);
        Check(built.out.empty());
        if (built.code != 0) {
            Check(built.code == 2);
            Check(built.err.rfind("ewdat: in.json: ", 0) == 0);
            Check(built.err.find('\n') == built.err.size() - 1);
            Check(built.err.find("json.exception") == std::string::npos);
            Check(files.files.size() == 1);  // nothing written, no temporary file left
            return 0;
        }
        Check(built.err.empty());
        Check(files.files.size() == 2);
        const std::string image = files.files.at("out.dat");
        Check(ew::ewdat::ValidateDataFile(image).status ==
              ew::store::DecodeResult::Status::Complete);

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
