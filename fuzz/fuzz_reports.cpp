// The start of the targets that check the library's reports: the capture
// begins before their first input. A target that keeps the built-in writer
// (fuzz_log) starts without it.

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::Reports::Start();
    return 0;
}
