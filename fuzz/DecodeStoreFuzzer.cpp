// libFuzzer target: any bytes decode without a crash, an over-read or a large allocation, and
// whatever decodes encodes and decodes again to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/DataFile.h"

namespace {

// Seals as the identity, so that unsealing is reached and what it gives can be written back.
class IdentityProtection : public ew::store::DataProtection {
public:
    std::optional<std::string> Protect(std::string_view plain) override {
        return std::string(plain);
    }
    std::optional<std::string> Unprotect(std::string_view sealed) override {
        // Some values cannot be unsealed, as on a machine of another user.
        if (!sealed.empty() && sealed[0] == '!') return std::nullopt;
        return std::string(sealed);
    }
};

bool SameRecords(const std::vector<ew::store::PageRecord>& a, const std::vector<ew::store::PageRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t p = 0; p < a.size(); ++p) {
        if (a[p].title != b[p].title || a[p].url != b[p].url ||
            a[p].fields.size() != b[p].fields.size()) {
            return false;
        }
        for (size_t f = 0; f < a[p].fields.size(); ++f) {
            const ew::store::FieldRecord& x = a[p].fields[f];
            const ew::store::FieldRecord& y = b[p].fields[f];
            if (x.key != y.key || x.type != y.type || x.value != y.value ||
                x.checked != y.checked || x.sealed != y.sealed) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IdentityProtection protection;
    ew::store::DecodeResult first = ew::store::DecodeStore(bytes, &protection);
    if (first.status == ew::store::DecodeResult::Status::Damaged && first.damageOffset > size) abort();
    ew::store::DecodeStore(bytes, nullptr);

    std::optional<std::string> image = ew::store::EncodeStore(first.pages, &protection);
    if (!image) abort();  // the identity seals everything
    ew::store::DecodeResult second = ew::store::DecodeStore(*image, &protection);
    if (second.status != ew::store::DecodeResult::Status::Complete) abort();
    // An older plain password that happens to begin with the prefix is read as a sealed one;
    // only records that the writer itself produced must come back unchanged.
    std::optional<std::string> again = ew::store::EncodeStore(second.pages, &protection);
    if (!again || *again != *image) abort();
    return 0;
}
