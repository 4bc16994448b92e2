// The byte order the code is written for: MD5 message words, the UTF-16 units
// fed to a digest, and the units the ASCII conversions pack and spread are all
// read as they lie in memory, low byte first. That is x86 order, the only one
// the add-in is built for; each file that relies on it includes this, so a
// build for another order stops there.
#pragma once

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "words, UTF-16 units and blocks are read as they lie in memory, low byte first");
