// Tests over the synthetic sister-game image need a build that expects the
// image's CRC-32 (-DVORLEN_VL4_CRC32=…, as ./test.sh configures). A build
// left at the placeholder refuses every image, so such a test program skips
// all its tests with a message instead of failing them.
#pragma once
#include <gtest/gtest.h>

#include <string>

class Vl4BuildEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (std::string(VL4_BUILD_CRC) == "00000000")
            GTEST_SKIP() << "VORLEN_VL4_CRC32 is the placeholder, which refuses every image; configure with "
                            "-DVORLEN_VL4_CRC32=5A1C0DE5 as ./test.sh does";
    }
};

inline testing::Environment *const g_vl4_build_environment =
    testing::AddGlobalTestEnvironment(new Vl4BuildEnvironment);
