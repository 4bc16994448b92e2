// choice_cost DIGEST: what the first digest of a fresh process pays to choose
// its block transform for DIGEST ("md5" or "sha256"), the processor's reading
// included, with the code as cold as a new process has it. Prints the
// transform chosen and the microseconds the choice took; the benchmark runs
// it many times, natively and as 32-bit code.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "digest/md5_choice.h"
#include "digest/sha256_choice.h"

namespace {

template <typename Transforms>
int ChooseAndSay() {
    const auto start = std::chrono::steady_clock::now();
    const auto chosen = Transforms::Chosen();
    const double microseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %.2f\n", Transforms::Name(chosen), microseconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view digest = argc == 2 ? argv[1] : "";
    if (digest == "md5") return ChooseAndSay<MD5Transforms>();
    if (digest == "sha256") return ChooseAndSay<SHA256Transforms>();
    std::fprintf(stderr, "usage: choice_cost md5|sha256\n");
    return 2;
}
