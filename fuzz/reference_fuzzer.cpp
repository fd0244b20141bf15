// libFuzzer entry of the reference target; the checks live in fuzz/targets/reference.h.
#include "fuzz/targets/reference.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunReference)
