#include <string.h>

#include "store/PlainText.h"

namespace ew::store {

void WipeBytes(void* bytes, size_t size) noexcept {
    if (bytes && size > 0) explicit_bzero(bytes, size);
}

}  // namespace ew::store
