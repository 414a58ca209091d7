#include <zlib.h>

#include "store/Layout.h"

namespace ew::store::layout {

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
    // zlib takes at most 4 GB a call; a text of the file is never longer.
    return static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()),
                                         static_cast<uInt>(bytes.size())));
}

}  // namespace ew::store::layout
