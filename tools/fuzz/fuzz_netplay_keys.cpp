// The runner's session key appliers as a received settings text reaches
// them: any bytes (cut at the first zero) as a "timing" value and as a "vw"
// value. An accepted width is even and within 256..864.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cyc/cyc_video.h"
#include "net/game/cyc_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string value(reinterpret_cast<const char *>(data), size);
    cyc_net_timing_apply(value.c_str());
    if (cyc_net_vw_apply(value.c_str())) {
        const int width = cyc_video_width();
        if (width % 2 || width < CYC_VIDEO_MIN_WIDTH || width > CYC_VIDEO_MAX_WIDTH) __builtin_trap();
    }
    cyc_net_vw_restore();
    return 0;
}
