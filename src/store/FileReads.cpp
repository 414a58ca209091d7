#include "store/FileReads.h"

#include <algorithm>
#include <cstddef>

namespace ew::store {

namespace {

// The most one read asks the system for: a count every platform's call takes.
constexpr size_t kLargestRead = size_t{1} << 28;

// What a read past the size a file had reads at once: enough to tell its end from a file that
// grew meanwhile, without moving the whole buffer for nothing.
constexpr size_t kProbeBytes = 4096;

}  // namespace

FileRead ReadFilePart(FileForReading& file, const std::string& path, uint64_t offset,
                      size_t count) {
    FileStamp stamp;
    if (!file.Open(path, stamp)) return file.Failure();
    const uint64_t left = stamp.size - std::min(stamp.size, offset);
    const uint64_t want = std::min<uint64_t>(left, count);
    if (want > static_cast<uint64_t>(PTRDIFF_MAX)) {
        file.NoteNoRoom();
        return file.Failure();
    }
    FileRead result;
    result.stamp = stamp;
    std::string& bytes = result.bytes;
    bytes.resize(static_cast<size_t>(want));
    size_t have = 0;
    while (have < count) {
        size_t read = 0;
        if (have == bytes.size()) {
            char probe[kProbeBytes];
            if (!file.ReadAt(offset + have, probe, std::min(sizeof probe, count - have), read))
                return file.Failure();
            if (read == 0) break;
            bytes.append(probe, read);
            have += read;
            continue;
        }
        if (!file.ReadAt(offset + have, bytes.data() + have,
                         std::min(bytes.size() - have, kLargestRead), read)) {
            return file.Failure();
        }
        if (read == 0) break;
        have += read;
    }
    bytes.resize(have);
    result.status = FileRead::Status::Read;
    return result;
}

FileRead ReadFileInPieces(FileForReading& file, const std::string& path, size_t pieceBytes,
                          const std::function<void(std::string_view)>& take) {
    FileStamp stamp;
    if (!file.Open(path, stamp)) return file.Failure();
    // No larger than the file, and a little more to tell its end from a file that grew meanwhile.
    const uint64_t room = std::min<uint64_t>(stamp.size + kProbeBytes, kLargestRead);
    std::string piece(std::max<size_t>(std::min<uint64_t>(pieceBytes, room), 1), '\0');
    for (uint64_t at = 0;;) {
        size_t read = 0;
        if (!file.ReadAt(at, piece.data(), piece.size(), read)) return file.Failure();
        if (read == 0) break;
        take(std::string_view(piece.data(), read));
        at += read;
    }
    FileRead result;
    result.status = FileRead::Status::Read;
    result.stamp = stamp;
    return result;
}

}  // namespace ew::store
