// The add-in is built for x86 processors and tested on x86-64 ones, all
// little-endian, and several places read memory in that order: message words
// of a block, UTF-16 units fed as they lie, units packed into wider words.
// Each of them includes this header, which stops the build on a machine of
// another byte order rather than let it compute wrong digests.
#pragma once

#include <bit>

static_assert(std::endian::native == std::endian::little, "the code reads memory in little-endian order");
