// libFuzzer entry of the network number list target; the checks live in fuzz/targets/net_list.h.
#include "fuzz/targets/net_list.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunNetList)
