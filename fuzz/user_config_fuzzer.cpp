// libFuzzer entry of the per-user configuration target; the checks live in fuzz/targets/user_config.h.
#include "fuzz/targets/user_config.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunUserConfig)
