// libFuzzer entry of the settings target; the checks live in fuzz/targets/settings.h.
#include "fuzz/targets/settings.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunSettings)
