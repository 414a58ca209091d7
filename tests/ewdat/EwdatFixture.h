// The tool's commands run over the test doubles: the files in memory, a reversible seal.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Ewdat.h"
#include "Fakes.h"
#include "store/DataFile.h"

namespace ew::ewdat {

struct Result {
    int code;
    std::string out;
    std::string err;
};

class EwdatFixture : public ::testing::Test {
protected:
    test::MemoryFiles files;
    test::ReversibleSeal protection{"me"};

    Result Run(std::vector<std::string> args) { return Run(std::move(args), files); }

    // Over other files: a wrapper of `files` that looks at the calls.
    Result Run(std::vector<std::string> args, store::Files& through) {
        Environment env{through, protection};
        env.kindOf = kindOf;
        env.sameFile = sameFile;
        env.readOnly = readOnly;
        std::ostringstream out, err;
        const int code = ewdat::Run(args, env, out, err);
        return {code, out.str(), err.str()};
    }

    // The file the plugin writes, its passwords sealed where they are not yet.
    std::string Image(const std::vector<store::PageRecord>& pages) {
        return *store::EncodeStore(pages, &protection, true);
    }

    std::function<Environment::Kind(const std::string&)> kindOf = [](const std::string&) {
        return Environment::Kind::Unknown;
    };
    // Unset: the paths' texts are compared.
    std::function<bool(const std::string&, const std::string&)> sameFile;
    std::function<bool(const std::string&)> readOnly = [](const std::string&) { return false; };
};

}  // namespace ew::ewdat
