#include "TemporaryFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>

namespace ew::test {
namespace {

// Removes `folder` (with its separator) and everything below it. A file still open elsewhere
// stays, and so does its folder: a service of Wine's that a child started may hold the child's
// output files for as long as it runs.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(folder + name + "\\");
            } else {
                DeleteFileA((folder + name).c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

TemporaryFolder::TemporaryFolder(const std::string& name) {
    char base[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, base);
    if (length == 0 || length >= MAX_PATH) {
        ADD_FAILURE() << "no temporary folder (GetTempPathA gave " << length << ")";
        return;
    }
    static unsigned made = 0;
    const std::string stem =
        std::string(base, length) + name + "-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string folder = stem + std::to_string(++made) + "\\";
        if (CreateDirectoryA(folder.c_str(), nullptr)) {
            path_ = folder;
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << folder << " cannot be made: error " << error;
            return;
        }
    }
    ADD_FAILURE() << "every folder " << stem << "N is there already";
}

TemporaryFolder::~TemporaryFolder() {
    if (!path_.empty()) RemoveTree(path_);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ew::test
