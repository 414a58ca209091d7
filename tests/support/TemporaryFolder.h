// A folder of a test's own under the system's temporary folder, and the files a test writes and
// reads back there.
#pragma once

#include <string>

namespace ew::test {

// Made new and empty, so that nothing of an earlier run (of a process that had the same id) is
// found in it; removed with everything in it when it goes.
class TemporaryFolder {
public:
    // The folder's name starts with `name`; the process's id and a count make it one of its own.
    explicit TemporaryFolder(const std::string& name);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder with a separator at the end, as the host hands out its data directory.
    const std::string& Path() const { return path_; }
    // The path of `name` in the folder.
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// Writes `text` to `path` as it is, replacing what the file held.
void WriteText(const std::string& path, const std::string& text);
// The bytes of the file at `path`; empty when there is no such file.
std::string ReadText(const std::string& path);

}  // namespace ew::test
