#include "store/Files.h"

namespace ew::store {

FileRead Files::ReadInPieces(const std::string& path, size_t pieceBytes,
                             const std::function<void(std::string_view)>& take) {
    FileRead file = ReadAll(path);
    if (!file.Ok()) return file;
    const std::string bytes = std::move(file.bytes);
    file.bytes.clear();
    const size_t step = pieceBytes == 0 ? 1 : pieceBytes;
    for (size_t at = 0; at < bytes.size(); at += step)
        take(std::string_view(bytes).substr(at, step));
    return file;
}

FileRead Files::ReadAt(const std::string& path, uint64_t offset, size_t count) {
    FileRead file = ReadAll(path);
    if (!file.Ok()) return file;
    if (offset >= file.bytes.size()) {
        file.bytes.clear();
    } else {
        file.bytes = file.bytes.substr(static_cast<size_t>(offset), count);
    }
    return file;
}

FileDone StringFile::Write(std::string_view bytes) {
    bytes_.append(bytes);
    return {};
}

FileDone StringFile::WriteAt(uint64_t offset, std::string_view bytes) {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset)
        return FileDone::Failed("written past the end");
    bytes_.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    return {};
}

namespace {

// Writes through `write` into a new `path` (made by `file`), flushes and closes it.
FileDone WriteNew(NewFile& file, const std::function<FileDone(NewFile& out)>& write) {
    if (FileDone wrote = write(file); !wrote) return wrote;
    if (FileDone flushed = file.Flush(); !flushed) return flushed;
    return file.Close();
}

std::unique_ptr<NewFile> MakeNew(Files& files, const std::string& path, FileDone& done) {
    std::unique_ptr<NewFile> file = files.CreateNew(path, done);
    if (!file && done.ok) done = FileDone::Failed("cannot be created");
    return file;
}

}  // namespace

FileDone Files::WriteAndFlush(const std::string& path, std::string_view bytes) {
    FileDone done;
    std::unique_ptr<NewFile> file = MakeNew(*this, path, done);
    if (!file) return done;
    return WriteNew(*file, [bytes](NewFile& out) { return out.Write(bytes); });
}

FileDone ReplaceFileAtomically(Files& files, const std::string& path,
                               const std::function<FileDone(NewFile& out)>& write) {
    // The second name serves when the first cannot be freed: under Wine a link to a folder can be
    // neither removed nor moved without touching the folder it leads to, and is left where it is.
    const std::string temporaries[] = {path + ".tmp", path + ".tmp.1"};
    const std::string* temporary = nullptr;
    FileDone done;
    std::unique_ptr<NewFile> file;
    try {
        for (const std::string& name : temporaries) {
            temporary = &name;
            file = MakeNew(files, name, done);
            if (file || files.Stat(name).status == FileStat::Status::NotFound) break;
        }
        if (!file) return done;
        done = WriteNew(*file, write);
        file.reset();
        if (done) done = files.Replace(*temporary, path);
    } catch (...) {
        file.reset();
        files.Remove(*temporary);
        throw;
    }
    if (!done) {
        files.Remove(*temporary);
        return done;
    }
    // The new name reaches the disk only with its folder: without this a power loss soon after
    // could bring back the old file. The file is replaced all the same when the folder cannot be
    // flushed, so that is no failure, and nothing here may throw.
    try {
        files.FlushFolder(path);
    } catch (...) {
    }
    return done;
}

FileDone ReplaceFileAtomically(Files& files, const std::string& path, std::string_view bytes) {
    return ReplaceFileAtomically(files, path, [bytes](NewFile& out) { return out.Write(bytes); });
}

}  // namespace ew::store
