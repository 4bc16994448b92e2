// The SHA-256 transforms, each beside OpenSSL's SHA-256 over the same bytes in
// the same run; the transform SHA256Transform chose here, and what that choice
// costs a fresh process.
//
// OpenSSL uses the SHA extensions itself where the processor has them, so the
// SHA-extension transform is measured against that. The portable transform
// is measured against OpenSSL without them: OPENSSL_ia32cap, read once when
// the library loads, masks the SHA bit off, so that figure comes from a child
// process started with it, which times both in alternating turns.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/buffer.h"
#include "bench/clock.h"
#include "digest/sha256.h"
#include "digest/sha256_choice.h"
#include "tests/common/sha256_blocks.h"
#include "tests/common/transform_speed.h"

namespace {

// The SHA bit (CPUID leaf 7, EBX bit 29) cleared in OpenSSL's third
// capability word.
constexpr const char* kMaskOpenSslSha = "OPENSSL_ia32cap=:~0x20000000";

using bench::kBufferBytes;

// Runs this program again with OpenSSL's SHA extension masked off and prints
// what it reports.
bool PortableAgainstMaskedOpenSsl() {
    std::printf("\nSHA-256 portable transform against OpenSSL with its SHA extension masked off (%s),\n"
                "in a child process:\n",
                kMaskOpenSslSha);
    std::string report;
    const bool ok = bench::RunChild({bench::SelfPath(), "--child-sha256-portable"}, report, kMaskOpenSslSha);
    std::printf("%s", report.c_str());
    if (!ok) std::printf("  the child process failed\n");
    return ok;
}

[[maybe_unused]] const int registered = [] {
    benchmark::AddCustomContext("SHA256Transform chose", SHA256Transforms::Name(SHA256Transforms::Chosen()));
    for (std::size_t k = 0; k < kSha256Transforms.options.size(); ++k) {
        const char* transform = kSha256Transforms.options[k].name;
        const std::string name = std::string("SHA256Transform/") + transform + "/1MiB";
        benchmark::RegisterBenchmark(name.c_str(), bench::TransformBuffer, kSha256Transforms, k, EVP_sha256())
            ->Repetitions(5)->ReportAggregatesOnly(true);
        // The first, the portable transform, is held against OpenSSL with
        // its SHA-extension code masked off instead (PortableAgainstMaskedOpenSsl).
        if (k > 0)
            bench::AddRatio(std::string(transform) + " transform throughput, 1 MiB / OpenSSL EVP SHA-256",
                            name + "_median", "OpenSSL_SHA256/1MiB_median", bench::Metric::BytesPerSecond);
        bench::AddCyclesPerByte(name, name + "_median");
    }
    benchmark::RegisterBenchmark("CSHA256/1MiB", bench::DigestBuffer<CSHA256>, EVP_sha256())
        ->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("OpenSSL_SHA256/1MiB", bench::OpenSslBuffer, EVP_sha256())
        ->Repetitions(5)->ReportAggregatesOnly(true);
    bench::AddRatio("CSHA256 throughput, 1 MiB buffer / OpenSSL EVP SHA-256", "CSHA256/1MiB_median",
                    "OpenSSL_SHA256/1MiB_median", bench::Metric::BytesPerSecond);
    for (const char* name : {"CSHA256/1MiB", "OpenSSL_SHA256/1MiB"})
        bench::AddCyclesPerByte(name, std::string(name) + "_median");
    bench::AddEpilogue([] {
        std::printf("\nSHA256Transform chose: %s\n", SHA256Transforms::Name(SHA256Transforms::Chosen()));
        return bench::ChoiceInFreshProcesses("sha256", "SHA-256");
    });
    bench::AddEpilogue(PortableAgainstMaskedOpenSsl);
    return 0;
}();

}  // namespace

// The child of PortableAgainstMaskedOpenSsl: OpenSSL here runs without its
// SHA-extension code. Turns alternate so that a slow spell of a shared
// machine falls on both. Each turn hashes the 1 MiB eight times and is timed
// in the thread's own processor time, as the benchmarks are; a turn of a few
// milliseconds only can come out short on a virtual machine that takes the
// time it lost to other guests off whichever thread runs at a tick, so the
// median counts and the best is shown beside it.
int bench::Sha256PortableChild() {
    constexpr int kTurns = 21;
    constexpr int kPerTurn = 8;
    const auto& bytes = bench::PatternBuffer();
    const std::vector<unsigned char> padded = Sha256Padded(bytes.data(), bytes.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char openssl[EVP_MAX_MD_SIZE];
    std::vector<unsigned char> ours;
    std::vector<double> oursSeconds, opensslSeconds;
    const double clockBefore = EstimateClockHz();
    for (int turn = 0; turn < kTurns; ++turn) {
        double start = ThreadCpuSeconds();
        for (int i = 0; i < kPerTurn; ++i)
            ours = Sha256ByTransform(SHA256TransformPortable, padded.data(), padded.size() / 64, {});
        oursSeconds.push_back((ThreadCpuSeconds() - start) / kPerTurn);
        start = ThreadCpuSeconds();
        for (int i = 0; i < kPerTurn; ++i) bench::OpenSslDigestOnce(context, EVP_sha256(), openssl);
        opensslSeconds.push_back((ThreadCpuSeconds() - start) / kPerTurn);
    }
    const double hz = (clockBefore + EstimateClockHz()) / 2;
    EVP_MD_CTX_free(context);
    const bool agree = std::memcmp(ours.data(), openssl, 32) == 0;

    const double mib = static_cast<double>(kBufferBytes) / 1048576;
    auto line = [&](const char* what, const std::vector<double>& seconds) {
        const double median = bench::Median(seconds);
        std::printf("  %-34s median %7.1f MiB/s (%5.2f cycles/byte)  best %7.1f MiB/s\n", what, mib / median,
                    median * hz / static_cast<double>(kBufferBytes),
                    mib / *std::min_element(seconds.begin(), seconds.end()));
    };
    std::printf("  %d turns of %d x 1 MiB each, alternating:\n", kTurns, kPerTurn);
    line("portable transform", oursSeconds);
    line("OpenSSL EVP SHA-256, SHA masked", opensslSeconds);
    std::printf("  throughput ratio portable / masked OpenSSL: median %.3f, best %.3f  (clock %.3f GHz)\n",
                bench::Median(opensslSeconds) / bench::Median(oursSeconds),
                *std::min_element(opensslSeconds.begin(), opensslSeconds.end()) /
                    *std::min_element(oursSeconds.begin(), oursSeconds.end()),
                hz / 1e9);
    std::printf("  digests %s\n", agree ? "agree" : "DIFFER");
    return agree ? 0 : 1;
}
