// libFuzzer entry of the Telnet decoder target; the checks live in fuzz/targets/telnet.h.
#include "fuzz/targets/telnet.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunTelnet)
