// The real program in a process of its own, for what only a whole process
// shows:
//   mf_window_probe first-paint   prints "paint_ns=N": the moment its main
//                                 window's first frame was drawn
//   mf_window_probe job           does a whole job (connect, look up, change
//                                 due date and salesperson, save) and prints
//                                 "peak_kib=N" once the program has ended,
//                                 and "job_ns=N", the job's time from the
//                                 login to the program's end
// The job reads MF_BENCH_ENTRY, MF_BENCH_COMPANY, MF_BENCH_USER,
// MF_BENCH_PASSWORD, MF_BENCH_PREFIX and MF_BENCH_NUMBER. It starts the
// program as main() does, without launch arguments.
#include "FirstPaint.h"
#include "PeakMemory.h"
#include "ProbePresenter.h"
#include "WindowJob.h"

#include <Application.h>
#include <Dialogs.h>
#include <LaunchArguments.h>
#include <Program.h>
#include <TfModFactura.h>

#include <cstdio>
#include <cstring>

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

void doJob(TfModFactura& w)
{
    WindowJob job(w);
    job.fillLogin(env("MF_BENCH_ENTRY"), env("MF_BENCH_COMPANY"), env("MF_BENCH_USER"), env("MF_BENCH_PASSWORD"));
    job.connect();
    job.lookUp(env("MF_BENCH_PREFIX"), env("MF_BENCH_NUMBER"));
    job.changeDueDateAndSalesperson();
    job.save();
}

} // namespace

int main(int argc, char** argv)
{
    const bool job = argc > 1 && std::strcmp(argv[1], "job") == 0;
    Application app(argc, argv);
    ProbePresenter presenter;
    long long jobStart = 0;
    FirstPaint firstPaint([job, &jobStart](QWidget* window, long long ns) {
        auto* w = qobject_cast<TfModFactura*>(window);
        if (!job) {
            std::printf("paint_ns=%lld\n", ns);
            window->close();
            return;
        }
        // Runs through the application's dispatch: an error ends in the
        // standard error box, which the presenter reports.
        jobStart = FirstPaint::nowNs();
        try {
            doJob(*w);
        } catch (...) {
            Dialogs::showException(std::current_exception());
        }
        if (window->isVisible())
            window->close();
    });
    Program::run(app.waits(), LaunchArguments());
    const long long jobEnd = FirstPaint::nowNs();
    if (presenter.failed())
        return 1;
    if (job)
        std::printf("peak_kib=%ld\njob_ns=%lld\n", PeakMemory::kib(), jobEnd - jobStart);
    return 0;
}
