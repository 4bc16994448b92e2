// The text of a string value as the registry hands it over: bytes, which
// nothing obliges to be whole UTF-16 units or to end in a terminator. Excel
// and the other readers of these values take the text up to the first NUL;
// so does this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace setup {

std::u16string TextOfRegistryString(const std::uint8_t* data, std::size_t size);

}  // namespace setup
