// page-from-html [--url URL] FILE.html: prints the page description of a saved HTML page, for
// the scriptable host's --page. The URL defaults to the file's own file: URL.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "PageFromHtml.h"

namespace {

// Parses the arguments, reads the whole file as raw bytes, decodes them to UTF-8, builds the page
// description and writes it out. Only the JSON goes to stdout; usage, errors and the decoding note
// go to stderr. The exit status is 0 on success or for help, and 1 when writing the output fails.
constexpr int kUsage = 2;  // bad arguments, or a file that cannot be read

int Usage() {
    std::cerr << "usage: page-from-html [--url URL] FILE.html\n"
                 "Prints the page description of FILE.html (JSON, UTF-8) on stdout, with the\n"
                 "documents of its frames and inline frames read from the files beside it.\n";
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    std::string url;
    bool urlGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        }
        if (arg == "--url") {
            if (i + 1 == argc) return Usage();
            url = argv[++i];
            urlGiven = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "page-from-html: unknown option " << arg << "\n";
            return Usage();
        } else if (!path.empty()) {
            return Usage();
        } else {
            path = arg;
        }
    }
    if (path.empty()) return Usage();

    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::cerr << "page-from-html: cannot read " << path << ": it is a directory\n";
        return kUsage;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "page-from-html: cannot read " << path << ": " << std::strerror(errno) << "\n";
        return kUsage;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        std::cerr << "page-from-html: cannot read " << path << "\n";
        return kUsage;
    }

    std::string note;
    const std::string html = pagefromhtml::DecodeToUtf8(bytes.str(), &note);
    if (!note.empty()) std::cerr << "page-from-html: " << path << ": " << note << "\n";
    // Its frames' documents from the files beside it.
    pagefromhtml::FrameReader frames(path);
    const auto page =
        pagefromhtml::PageFromHtml(html, urlGiven ? url : pagefromhtml::FileUrl(path), &frames);
    std::cout << pagefromhtml::FormatPage(page);
    std::cout.flush();
    return std::cout ? 0 : 1;
}
