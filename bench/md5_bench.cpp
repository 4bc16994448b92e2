// The MD5 transforms and the file pipeline, each beside OpenSSL's MD5 over
// the same bytes in the same run; the processor they ran on and the transform
// MD5Transform chose there; and the transforms as 32-bit code.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/buffer.h"
#include "digest/cpu.h"
#include "digest/md5.h"
#include "digest/md5_choice.h"
#include "digest/pipelines.h"
#include "tests/common/cpu_brand.h"
#include "tests/common/oracle.h"
#include "tests/common/transform_speed.h"
#include "text/xlstr.h"

namespace {

// 256 << 20 is 268,435,456 bytes. Both file benchmarks share it, so their byte counts and the
// HashFile/OpenSSL ratio cover the same file size.
constexpr std::size_t kFile = std::size_t{256} << 20;

// HashFile through the whole pipeline: path into a holder, open, stream, hex.
void HashFileLarge(benchmark::State& state) {
    // This is called before the timed loop, so whatever it costs stays out of the measurement.
    const std::string path = bench::PatternFile(kFile);
    // Each byte of the path becomes one UTF-16 unit of the same value.
    std::u16string wide(path.begin(), path.end());
    std::string hex;
    for (auto _ : state) {
        // The holder is built and filled inside the loop, so that step is timed as part of the
        // pipeline.
        xlstr text;
        text.AssignW(wide.c_str());
        CMD5 md5;
        if (HashFile(text, md5) != HashStatus::Hashed) state.SkipWithError("HashFile could not read the file");
        // After HashFile returns, the holder's text is read back, and the last iteration's text
        // becomes the label.
        hex = text.NarrowText();
    }
    // Bytes are counted per iteration: three iterations report 3 × 268,435,456 = 805,306,368
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFile));
    state.SetLabel(hex);
}

// OpenSSL reading the same file as fast as it can: read(2) in 64 KiB pieces.
void OpenSslFileLarge(benchmark::State& state) {
    const std::string path = bench::PatternFile(kFile);
    std::vector<unsigned char> chunk(64 << 10);
    // One context serves every iteration, because EVP_DigestInit_ex resets it each time.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[16];
    unsigned int size = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        // Reading stops at end of file, where read returns 0, or when a read fails and returns -1.
        for (ssize_t got; (got = ::read(fd, chunk.data(), chunk.size())) > 0;)
            EVP_DigestUpdate(context, chunk.data(), static_cast<std::size_t>(got));
        EVP_DigestFinal_ex(context, digest, &size);
        ::close(fd);
    }
    EVP_MD_CTX_free(context);
    // This holds 32 hex characters and the terminator.
    char hex[33];
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFile));
    state.SetLabel(CMD5::ToHex(digest, hex));
}

std::string ProcessorReport() {
    // The processor brand string is 48 bytes; the 49th holds the terminator.
    char brand[49];
    ReadCpuBrand(brand);
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    // The displayed family and model, extended fields included.
    const unsigned family = ((eax >> 8) & 0xF) + (((eax >> 8) & 0xF) == 0xF ? (eax >> 20) & 0xFF : 0);
    // Take EAX 0x00A20F10 as an example. The base family is 0xF, so the extended family 0x0A is
    // added, giving family 25. Because the base family is at least 6, the extended model 0x2 sits
    // above the base model 0x1, giving model 33. The stepping is 0.
    const unsigned model = ((eax >> 4) & 0xF) | ((((eax >> 8) & 0xF) >= 6 ? (eax >> 16) & 0xF : 0) << 4);
    // xcr0 is read only when OSXSAVE is set, so it prints as 0 otherwise.
    const CpuVectorSupport cpu = ReadCpuVectorSupport();
    char text[256];
    std::snprintf(text, sizeof text,
                  "%s (family %u, model %u, stepping %u; AVX-512F %s, AVX-512VL %s, XCR0 %#llx; SHA %s, SSSE3 %s, "
                  "SSE4.1 %s)",
                  brand, family, model, eax & 0xF, cpu.avx512f ? "yes" : "no", cpu.avx512vl ? "yes" : "no",
                  static_cast<unsigned long long>(cpu.xcr0), cpu.sha ? "yes" : "no", cpu.ssse3 ? "yes" : "no",
                  cpu.sse41 ? "yes" : "no");
    return text;
}

// Once the benchmarks have run: the processor, the transform chosen, what the
// choice costs a fresh process, and the transforms as 32-bit code run natively
// by their own program.
bool Processor() {
    std::printf("\nProcessor: %s\nMD5Transform chose: %s\n", ProcessorReport().c_str(),
                MD5Transforms::Name(MD5Transforms::Chosen()));
    // The result is kept, but the 32-bit measurement still runs when this fails.
    const bool ok = bench::ChoiceInFreshProcesses("md5", "MD5");
#ifdef KESTROVA_TRANSFORM32
    const auto& bytes = bench::PatternBuffer();
    // The OpenSSL digests of the same pattern go to transform32 as the expected values. That
    // program exits with 1 when any transform disagrees with them.
    const std::string hex = OracleMd5Hex(bytes.data(), bytes.size());
    const std::string shaHex = OracleSha256Hex(bytes.data(), bytes.size());
    std::printf("\nThe transforms as 32-bit code (gcc -m32, run natively), MD5 and SHA-256 of the same 1 MiB:\n");
    // Flushing here puts this heading ahead of the child program's output.
    std::fflush(stdout);
    // Single quotes keep a path with spaces as one shell word.
    const int status =
        std::system((std::string("'") + KESTROVA_TRANSFORM32 + "' " + hex + " " + shaHex).c_str());
    // On POSIX, std::system returns a wait status, so an exit code of 1 shows as 256.
    if (status != 0) std::printf("  the 32-bit program failed (status %d)\n", status);
    return status == 0 && ok;
#else
    std::printf("\nThe transforms as 32-bit code: not measured, this compiler cannot build 32-bit programs "
                "(install g++-multilib)\n");
    return ok;
#endif
}

// This runs during static initialisation, before main, so every benchmark, ratio and epilogue is
// registered before the run starts.
[[maybe_unused]] const int registered = [] {
    benchmark::AddCustomContext("processor", ProcessorReport());
    benchmark::AddCustomContext("MD5Transform chose", MD5Transforms::Name(MD5Transforms::Chosen()));
    // One benchmark is registered for each MD5 transform option, at that option's index.
    for (std::size_t k = 0; k < kMd5Transforms.options.size(); ++k) {
        const char* transform = kMd5Transforms.options[k].name;
        const std::string name = std::string("MD5Transform/") + transform + "/1MiB";
        benchmark::RegisterBenchmark(name.c_str(), bench::TransformBuffer, kMd5Transforms, k, EVP_md5())
            ->Repetitions(5)->ReportAggregatesOnly(true);
        // Ratios name the _median aggregates that Repetitions together with ReportAggregatesOnly
        // produce.
        bench::AddRatio(std::string(transform) + " transform throughput, 1 MiB / OpenSSL EVP MD5", name + "_median",
                        "OpenSSL_MD5/1MiB_median", bench::Metric::BytesPerSecond);
        bench::AddCyclesPerByte(name, name + "_median");
    }
    benchmark::RegisterBenchmark("CMD5/1MiB", bench::DigestBuffer<CMD5>, EVP_md5())
        ->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("OpenSSL_MD5/1MiB", bench::OpenSslBuffer, EVP_md5())
        ->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("HashFile/256MiB", HashFileLarge)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("OpenSSL_MD5_file/256MiB", OpenSslFileLarge)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true);
    bench::AddRatio("CMD5 throughput, 1 MiB buffer / OpenSSL EVP MD5", "CMD5/1MiB_median",
                    "OpenSSL_MD5/1MiB_median", bench::Metric::BytesPerSecond);
    for (const char* name : {"CMD5/1MiB", "OpenSSL_MD5/1MiB"})
        bench::AddCyclesPerByte(name, std::string(name) + "_median");
    // Processor runs once the benchmarks have finished, and what it returns is the epilogue's
    // result.
    bench::AddEpilogue(Processor);
    bench::AddRatio("HashFile throughput, 256 MiB file / OpenSSL EVP + read(2)", "HashFile/256MiB_median",
                    "OpenSSL_MD5_file/256MiB_median", bench::Metric::BytesPerSecond);
    return 0;
}();

}  // namespace
