/*
 * Reads the monotonic and per-thread processor-time clocks as seconds, and estimates the clock
 * rate by timing a long loop of dependent additions.
 */
#include "bench/clock.h"

#include <time.h>

double MonotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double EstimateClockHz() {
    constexpr unsigned long kRounds = 2'000'000;  // 16 million additions, a few milliseconds
    double best = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned long chain = 0;
        const double start = MonotonicSeconds();
        for (unsigned long i = 0; i < kRounds; ++i)
            __asm__ volatile(
                "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                : "+r"(chain)
                : "r"(i));
        // Eight additions per round: for example, 16 million additions in 4 ms gives 4e9 Hz.
        const double hz = 8.0 * kRounds / (MonotonicSeconds() - start);
        if (hz > best) best = hz;
    }
    return best;
}
