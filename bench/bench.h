// What the benchmark files share: the ratios printed at the end of a run, each
// between two benchmarks of the same run, and the measurements that run after
// the benchmarks and print their own figures (files read against a tool,
// memory of a child process).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

enum class Metric {
    Time,            // ours / reference of the CPU time per iteration: lower is better
    BytesPerSecond,  // ours / reference of the throughput: higher is better
    ItemsPerSecond,
};

// Benchmarks by their registered name, with "/threads:N" for a run on
// several threads and "_median" for the median of repetitions.
void AddRatio(const std::string& label, const std::string& ours, const std::string& reference,
              Metric metric);

// Cycles per byte of a throughput benchmark, from its bytes per second and the
// clock estimated before and after the benchmarks (bench/clock.h).
void AddCyclesPerByte(const std::string& label, const std::string& benchmark);

// Runs after the benchmarks, in the order added; returns false on a failure
// that should fail the run (a wrong digest, a missing tool).
void AddEpilogue(bool (*run)());

// The middle value (the upper of the two middle ones for an even count).
double Median(std::vector<double> values);

// A directory of the run's own, removed at exit; files made here are reused
// between benchmarks.
const std::string& ScratchDir();
// A file of `size` deterministic bytes in the scratch directory, made once.
std::string PatternFile(std::size_t size);

// The executable re-run as a child process ("--child-..." arguments) for
// measurements that need a process of their own.
int ChildMain(int argc, char** argv);
// What choosing the transform of `digest` ("md5" or "sha256", named `title`
// in the report) costs the first digest of a fresh process, and which
// transform it took, over many processes (bench/choice.cpp).
bool ChoiceInFreshProcesses(const char* digest, const char* title);

// The child that times the portable SHA-256 transform beside OpenSSL without
// its SHA-extension code ("--child-sha256-portable").
int Sha256PortableChild();

// This program's own path, for running it again as a child; empty when
// unknown.
std::string SelfPath();
// Runs a program to its end with its standard output collected, in this
// process's environment with `setting` ("NAME=value", if given) in place of
// any value of that name; false when it could not run or failed.
bool RunChild(std::vector<std::string> args, std::string& output, const std::string& setting = "");

}  // namespace bench
