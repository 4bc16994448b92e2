// The processor's name as CPUID gives it, for the reports of the test host
// and the benchmarks: an emulator gives its own name here, which tells an
// emulated run from a native one. The add-in reads only the feature bits
// (digest/cpu.h).
#pragma once

#include <cpuid.h>

#include <cstring>

// CPUID leaves 0x80000002 to 0x80000004, as a terminated text of at most 48
// characters; empty when the processor has none.
inline void ReadCpuBrand(char brand[49]) {
    std::memset(brand, 0, 49);
    unsigned regs[12] = {};
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000004u) return;
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __get_cpuid(0x80000002u + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2], &regs[4 * leaf + 3]);
    std::memcpy(brand, regs, 48);
    // Some processors pad the name with leading blanks.
    const char* start = brand;
    while (*start == ' ') ++start;
    std::memmove(brand, start, std::strlen(start) + 1);
}
