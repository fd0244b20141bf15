// libFuzzer entry of the exchange target; the checks live in fuzz/targets/exchange.h.
#include "fuzz/targets/exchange.h"

NAMELOR_FUZZ_ENTRY(namelor::fuzz::RunExchange)
