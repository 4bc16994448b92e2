// A code-page conversion that the system refuses, made on purpose: while an
// object lives, the n-th call of MultiByteToWideChar or WideCharToMultiByte on
// this thread returns 0 (the Linux layer's test hook, platform/linux/
// win32_compat.h). Call 1 of a conversion asks for the size, call 2 converts.
#pragma once

#include "platform/platform.h"

class FailingConversion {
public:
    explicit FailingConversion(long n) : n_(n) { FailConversionCall(n); }
    ~FailingConversion() { FailConversionCall(0); }
    FailingConversion(const FailingConversion&) = delete;
    FailingConversion& operator=(const FailingConversion&) = delete;

    // Whether the code under test made the n-th call, which failed.
    bool Reached() const { return ConversionCalls() >= n_; }

private:
    long n_;
};
