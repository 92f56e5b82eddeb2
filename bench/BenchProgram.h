#pragma once

#include "BareWindow.h"
#include "RawJob.h"
#include "WindowJob.h"

#include <Application.h>
#include <TriggerSwitch.h>
#include <SqlConnection.h>
#include <StateFolder.h>
#include <Tfdm.h>
#include <TfModFactura.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

// What the benchmarks of the tool's steps share: where the company is, the
// invoices measured and the program they drive.
namespace BenchProgram {

inline std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A company reached through a server entry ("localhost/PORT:DIR") or by
// the embedded engine (plain "DIR").
struct Target {
    std::string name;
    std::string entry;
    std::string company;
    std::string database() const { return entry + "/datos/" + company + "/valmora.fdb"; }
};

// The invoices measured: spread over the whole table, the same ones for
// the program and for its floor. Id n has prefix FV, FC, FE or E1 by n
// mod 4 and number n / 4 + 1 (db/generate-large).
struct Invoice {
    std::string prefix;
    std::string number;
};

inline Invoice invoice(int stream, int k)
{
    static const char* const prefixes[] = {"FV", "FC", "FE", "E1"};
    const long id = 1 + (static_cast<long>(stream) * 500009L + static_cast<long>(k) * 104729L) % 1000000L;
    return {prefixes[id % 4], std::to_string(id / 4 + 1)};
}

// What the floor's save takes from the program: the statements that switch
// the trigger, and a save journal of its own beside the program's.
inline RawJob::SaveWork floorSaveWork()
{
    return {TriggerSwitch::kSwitchOff.toStdString(), TriggerSwitch::kSwitchOn.toStdString(),
            StateFolder::path() + "-floor", TriggerSwitch::kInspect.toStdString()};
}

// The same for the floor's probe, which does not link the program: through
// its environment.
inline void exportFloorSaveWork()
{
    const RawJob::SaveWork work = floorSaveWork();
    setenv("MF_BENCH_SWITCH_OFF", work.switchOff.c_str(), 1);
    setenv("MF_BENCH_SWITCH_ON", work.switchOn.c_str(), 1);
    setenv("MF_BENCH_FLOOR_JOURNAL", work.journal.c_str(), 1);
    setenv("MF_BENCH_INSPECT", work.inspect.c_str(), 1);
}

inline RawJob floorJob()
{
    return RawJob(Firebird::fb_get_master_interface(), floorSaveWork());
}

// Shows a window and waits until it is exposed, its first frame done.
inline void showExposed(QWidget& window)
{
    window.show();
    for (int i = 0; i < 100 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The floor's side of a lookup: the job straight through the client and
// the bare window, shown as the program's is, where the invoice read is
// shown as the program shows it.
struct Floor {
    BareWindow window;
    RawJob job = floorJob();

    Floor() { showExposed(window); }
    // What typing another number does to the window before it is looked up.
    void typeNumber() { window.holdSave(); }
    // The two selects, then the invoice's texts in the window.
    bool lookUp(const std::string& prefix, const std::string& number)
    {
        if (!job.lookup(prefix, number))
            return false;
        window.showInvoice(job.shown());
        return true;
    }
};

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The real data module and main window, shown offscreen, logged in.
struct Program {
    std::unique_ptr<Tfdm> dm = std::make_unique<Tfdm>(Application::instance()->waits());
    std::unique_ptr<TfModFactura> w = std::make_unique<TfModFactura>(*dm);
    WindowJob job{*w};

    explicit Program(const Target& t)
    {
        show();
        job.fillLogin(q(t.entry), q(t.company), q(env("MF_BENCH_USER")), q(env("MF_BENCH_PASSWORD")));
    }
    // Not ended as a process ends: this process goes on, and an attachment
    // left open here would keep an embedded database locked for the probes'
    // own processes. The connection closes as a company change closes it.
    ~Program()
    {
        w.reset();
        if (dm)
            dm->Valmora->setConnected(false);
    }
    // The program's end, as Program::run ends the process: the window
    // first, then the connection left to the process's end, then the data
    // module.
    void end()
    {
        w.reset();
        if (dm)
            dm->Valmora->leaveAtExit();
        dm.reset();
    }
    void show() { showExposed(*w); }
};

} // namespace BenchProgram
