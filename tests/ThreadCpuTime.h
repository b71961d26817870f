#pragma once

#include <time.h>

namespace d1test
{
/** Seconds of processor time the calling thread has used. Unlike the wall clock it does
    not run on while the thread waits for a processor, so a test can bound the work a call
    does on a loaded machine (a loop that must not walk a billion steps) without failing
    when the machine is merely busy. */
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
} // namespace d1test
