// libFuzzer entry of the port name target; the checks live in fuzz/targets/port_url.h.
#include "fuzz/targets/port_url.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunPortUrl)
