#pragma once

#include <cstdlib>

// A broken property aborts, which libFuzzer reports as a finding.
inline void Check(bool ok) {
    if (!ok)
        std::abort();
}
