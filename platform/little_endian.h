// The add-in runs on x86 processors, which are little-endian, and code that
// reads or writes multi-byte units as they lie in memory relies on it: UTF-16
// units fed to a digest low byte first, message words read straight from a
// block, text units packed into and spread out of a register. Such code
// includes this header, so a build for another byte order fails at once.
#pragma once

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "multi-byte units are read and written as they lie in memory, low byte first");
