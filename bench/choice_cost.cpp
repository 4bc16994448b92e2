// md5_choice_cost: what the first digest of a fresh process pays to choose its
// MD5 transform, the processor's reading included, with the code as cold as
// a new process has it. Prints the transform chosen and the microseconds the
// choice took; the benchmark runs it many times, natively and as 32-bit code.
#include <chrono>
#include <cstdio>

#include "digest/md5_choice.h"

int main() {
    const auto start = std::chrono::steady_clock::now();
    const MD5TransformKind chosen = ChosenMD5Transform();
    const double microseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %.2f\n", MD5TransformName(chosen), microseconds);
    return 0;
}
