// The processor's features as Linux lists them in /proc/cpuinfo: those of
// the processor that the kernel has also enabled (it drops AVX-512 when it
// does not save its state). The tests check the add-in's own reading against
// this one.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// True when the first processor's "flags" line lists `flag`.
inline bool LinuxListsFlag(const std::string& flag) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string word; words >> word;)
            if (word == flag) return true;
        return false;
    }
    return false;
}
