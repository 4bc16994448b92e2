// How a text reaches the recording host in each generation, for the tests
// that check what the add-in registers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/host/fake_host.h"
#include "xlapi/xltypes.h"

// The text in the ANSI code page, as the system converts it.
inline std::string Ansi(const std::u16string& text) {
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back();
    return out;
}

// A string argument exactly as the host must receive it in its generation.
inline void ExpectText(const fakehost::Arg& arg, int generation, const std::u16string& expected, const std::string& what) {
    EXPECT_FALSE(arg.null) << what;
    EXPECT_EQ(arg.type, xltypeStr) << what;
    EXPECT_FALSE(arg.nullString) << what;
    if (generation == 12)
        EXPECT_EQ(arg.wide, expected) << what;
    else
        EXPECT_EQ(arg.narrow, Ansi(expected)) << what;
}

