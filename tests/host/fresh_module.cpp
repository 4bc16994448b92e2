// Every test of an executable that links the fake host begins as if that host
// had just loaded the module: the add-in's first-use caches are empty and the
// host has its default answers and no record of calls. So the tests pass
// alike one per process (CTest) and all in one (the executable run whole).
#include <gtest/gtest.h>

#include "tests/host/fake_host.h"
#include "xlapi/first_use.h"

namespace {

class FreshModule : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        ResetFirstUseCaches();
        fakehost::ResetHost();
    }
};

// Registered before main runs; GoogleTest owns the listener from then on.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshModule);
    return true;
}();

}  // namespace
