// libFuzzer entry of the image target; the checks live in fuzz/targets/image.h.
#include "fuzz/targets/image.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunImage)
