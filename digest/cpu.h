// What the processor and the operating system report about the vector
// registers the MD5 transforms may use: CPUID's feature bits and the state
// components the operating system saves (XCR0, read with XGETBV).
#pragma once

#include <cpuid.h>

#include <cstdint>
#include <cstring>

struct CpuVectorSupport {
    bool osxsave = false;   // CPUID.1:ECX[27]: XGETBV may be executed
    bool avx512f = false;   // CPUID.(7,0):EBX[16]
    bool avx512vl = false;  // CPUID.(7,0):EBX[31]
    std::uint64_t xcr0 = 0; // read only when osxsave is set; 0 otherwise
};

// The running processor's answers.
CpuVectorSupport ReadCpuVectorSupport();

// XCR0 bits 1, 2, 5, 6 and 7: the XMM, YMM, opmask and both halves of the ZMM
// state. Without all of them the operating system would not keep AVX-512
// registers across a thread switch.
inline constexpr std::uint64_t kXcr0Avx512States = 0xE6;

// True when AVX-512F and AVX-512VL instructions can run and keep their state:
// both feature bits, OSXSAVE, and every state bit above.
constexpr bool RunsAvx512VL(const CpuVectorSupport& cpu) {
    return cpu.avx512f && cpu.avx512vl && cpu.osxsave && (cpu.xcr0 & kXcr0Avx512States) == kXcr0Avx512States;
}

// The processor's name (CPUID leaves 0x80000002 to 0x80000004), as a
// terminated text of at most 48 characters; empty when it has none. For
// reports only: an emulator gives its own name here.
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
