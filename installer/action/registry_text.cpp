#include "installer/action/registry_text.h"

namespace setup {

std::u16string TextOfRegistryString(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    // A last odd byte is half a unit: no character.
    for (std::size_t i = 0; data != nullptr && i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace setup
