// libFuzzer entry of the reprog target; the checks live in fuzz/targets/reprog.h.
#include "fuzz/targets/reprog.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunReprog)
