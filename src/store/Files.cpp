#include "store/Files.h"

namespace ew::store {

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
