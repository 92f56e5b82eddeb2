// A module loaded at run time, as the embedded engine's is, with a small
// thread-local block: the C library allocates each thread's copy with malloc
// the first time the thread touches it. The copy holds the only pointer to
// a heap block, which must not be reported as a leak.
#include <cstdlib>

extern "C" {
thread_local long threadLocalBlock[6];

__attribute__((visibility("default"))) void touchThreadLocalBlock()
{
    if (threadLocalBlock[0] == 0)
        threadLocalBlock[0] = reinterpret_cast<long>(std::malloc(100));
}
}
