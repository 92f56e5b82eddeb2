// The floor of what only a whole process shows: a bare Qt window with the
// main window's controls and, for a job, the job done straight through the
// client library, loaded only then so that start-up does not pay for it.
//   mf_bare_probe first-paint   prints "paint_ns=N"
//   mf_bare_probe job           prints "peak_kib=N" after the whole job,
//                               and "job_ns=N", its time from the attach to
//                               the end of the job
// The job reads the same variables as mf_window_probe's; MF_BENCH_DATABASE
// is the database path as the program would join it, MF_BENCH_SWITCH_OFF,
// MF_BENCH_SWITCH_ON and MF_BENCH_FLOOR_JOURNAL what its save takes from
// the program (mf_bench sets them).
#include "BareWindow.h"
#include "FirstPaint.h"
#include "PeakMemory.h"
#include "RawJob.h"

#include <QApplication>
#include <QDate>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

long long jobNs = 0;

bool doJob(BareWindow& window)
{
    void* library = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    using MasterFn = Firebird::IMaster* (*)();
    auto master = reinterpret_cast<MasterFn>(dlsym(library, "fb_get_master_interface"));
    if (!master) {
        std::fprintf(stderr, "no fb_get_master_interface\n");
        return false;
    }
    RawJob job(master(), {env("MF_BENCH_SWITCH_OFF"), env("MF_BENCH_SWITCH_ON"), env("MF_BENCH_FLOOR_JOURNAL"), env("MF_BENCH_INSPECT")});
    const long long start = FirstPaint::nowNs();
    try {
        job.connect(env("MF_BENCH_DATABASE"), env("MF_BENCH_USER"), env("MF_BENCH_PASSWORD"));
        if (!job.lookup(env("MF_BENCH_PREFIX"), env("MF_BENCH_NUMBER"))) {
            std::fprintf(stderr, "invoice not found\n");
            return false;
        }
        window.showInvoice(job.shown());
        const int due = job.dueDate();
        const QDate next = due ? QDate(due / 10000, due / 100 % 100, due % 100).addDays(1) : QDate(2011, 3, 5);
        job.save(next.year(), next.month(), next.day(), job.salesperson() % 50 + 1);
        job.leave(); // the process ends here, as the program does
        jobNs = FirstPaint::nowNs() - start;
    } catch (const Firebird::FbException& e) {
        std::fprintf(stderr, "%s\n", RawJob::message(master(), e).c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool job = argc > 1 && std::strcmp(argv[1], "job") == 0;
    QApplication app(argc, argv);
    bool ok = true;
    BareWindow window;
    FirstPaint firstPaint([job, &ok, &window](QWidget* shown, long long ns) {
        if (job)
            ok = doJob(window);
        else
            std::printf("paint_ns=%lld\n", ns);
        shown->close();
    });
    window.show();
    window.activateWindow();
    QApplication::exec();
    if (!ok)
        return 1;
    if (job)
        std::printf("peak_kib=%ld\njob_ns=%lld\n", PeakMemory::kib(), jobNs);
    return 0;
}
