// libFuzzer entry of the CSV import target; the checks live in fuzz/targets/csv.h.
#include "fuzz/targets/csv.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunCsv)
