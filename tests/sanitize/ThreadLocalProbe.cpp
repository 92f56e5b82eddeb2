// Loads the thread-local module, has many threads touch its block and ends
// while they are still alive, as a program does when the embedded engine's
// threads outlive main. With the sanitizer options of the sanitized test run
// it must end with 0: no leak report and no crash of the leak checker.
//   mf_thread_local_probe MODULE [THREADS]
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODULE [THREADS]\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto touch = reinterpret_cast<void (*)()>(dlsym(module, "touchThreadLocalBlock"));
    if (!touch) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    const int threads = argc > 2 ? std::atoi(argv[2]) : 300;
    std::mutex mutex;
    std::condition_variable touched;
    int ready = 0;
    for (int i = 0; i < threads; ++i) {
        std::thread([&] {
            touch();
            {
                std::lock_guard lock(mutex);
                ++ready;
            }
            touched.notify_one();
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
    }
    std::unique_lock lock(mutex);
    touched.wait(lock, [&] { return ready == threads; });
    return 0;
}
