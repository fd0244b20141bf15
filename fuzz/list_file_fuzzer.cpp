// libFuzzer entry of the list_file target; the checks live in fuzz/targets/list_file.h.
#include "fuzz/targets/list_file.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunListFile)
