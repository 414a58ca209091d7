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

bool ReplaceFileAtomically(Files& files, const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp";
    try {
        if (files.WriteAndFlush(temporary, bytes) && files.Replace(temporary, path)) return true;
    } catch (...) {
        files.Remove(temporary);
        throw;
    }
    files.Remove(temporary);
    return false;
}

}  // namespace ew::store
