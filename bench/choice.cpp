// The first digest's choice of transform in many fresh processes of
// bench/choice_cost.cpp, natively and as 32-bit code where it was built.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

// What the choice cost in each process, and what it chose.
bool InFreshProcesses(const char* program, const char* digest, const char* what) {
    constexpr int kProcesses = 100;
    std::vector<double> microseconds;
    std::map<std::string, int> chosen;
    // Each round is a new process, so every choice is made with the code as cold as a fresh start
    // leaves it.
    for (int i = 0; i < kProcesses; ++i) {
        std::string output;
        char name[16] = {};
        double us = 0;
        // The output must parse as a name of at most 15 characters followed by a number; otherwise
        // it is printed and the whole measurement fails.
        if (!bench::RunChild({program, digest}, output) || std::sscanf(output.c_str(), "%15s %lf", name, &us) != 2) {
            std::printf("  %s: the program failed: %s\n", what, output.c_str());
            return false;
        }
        microseconds.push_back(us);
        ++chosen[name];
    }
    // Once sorted, index 50 of the 100 values is the median and index 90 the 90th percentile.
    std::sort(microseconds.begin(), microseconds.end());
    std::string counts;
    // The map lists names in key order, for example "a in 70, b in 30".
    for (const auto& [name, count] : chosen) counts += (counts.empty() ? "" : ", ") + name + " in " + std::to_string(count);
    std::printf("  %-22s min %6.1f us, median %6.1f, 90th percentile %6.1f, max %7.1f; chose %s\n", what,
                microseconds.front(), microseconds[microseconds.size() / 2], microseconds[microseconds.size() * 9 / 10],
                microseconds.back(), counts.c_str());
    return true;
}

}  // namespace

bool bench::ChoiceInFreshProcesses(const char* digest, const char* title) {
    std::printf("\nThe choice of %s transform at the first digest of a fresh process (the transforms timed,\n"
                "the processor's reading included), in 100 processes each:\n",
                title);
    bool ok = InFreshProcesses(KESTROVA_CHOICE_COST, digest, "64-bit");
#ifdef KESTROVA_CHOICE_COST32
    // The call comes before && ok, so the 32-bit run happens even when the 64-bit run failed.
    ok = InFreshProcesses(KESTROVA_CHOICE_COST32, digest, "32-bit (gcc -m32)") && ok;
#endif
    return ok;
}
