// One run of the program as an operator makes it, for the fault driver:
// the real program's life (Program::run: data module, window, loop, the
// window's close, the connection left to the process's end), started with
// the four launch arguments so that it connects before the window shows,
// and driven from inside through the window's own handlers, offscreen.
//
//   mf_fault_job job ENTRY COMPANY PREFIX NUMBER DUE SALESPERSON LOG
//     looks the invoice up, sets the due date (YYYY-MM-DD) and the
//     salesperson's code, prints "save begins", waits for a line on its
//     standard input (none, at its end, will do), prints "F2 pressed" and
//     presses F2; when the window is still open after the save, presses
//     Esc.
//   mf_fault_job start ENTRY COMPANY [PREFIX NUMBER] LOG
//     the next start of the program on the same machine: connects as the
//     launch arguments say, looks the invoice up when one is given and
//     prints what the window shows ("shown: ..."), then Esc.
//   mf_fault_job lookup ENTRY COMPANY PREFIX NUMBER LOG
//     connects, prints "lookup begins", waits for a line on its standard
//     input, prints "lookup runs", looks the invoice up, prints what the
//     window shows, then Esc.
//
// The login comes from MF_FAULT_USER and MF_FAULT_PASSWORD, never from the
// command line; the error log is LOG. Every box the program would show is
// answered at once and printed as "box: TEXT"; the last line is "end CODE"
// with the loop's exit code. Each line starts with "@MS ", the milliseconds
// since the job started, so that the driver times the answers by the
// program's own clock, whatever its own thread was doing meanwhile.
#include "Application.h"
#include "Program.h"
#include "ShownInvoice.h"
#include "TerminationSignals.h"
#include "WindowJob.h"

#include <Dialogs.h>
#include <ErrorLog.h>
#include <FbClient.h>
#include <Field.h>
#include <LaunchArguments.h>
#include <SqlConnection.h>
#include <Tfdm.h>
#include <TfModFactura.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

QElapsedTimer sinceStart;

void say(const QString& line)
{
    std::printf("@%lld %s\n", static_cast<long long>(sinceStart.elapsed()), line.toUtf8().constData());
    std::fflush(stdout);
}

// Answers every box as its OK button would, and says what it showed.
class AnsweringPresenter : public Dialogs::Presenter {
public:
    AnsweringPresenter() { Dialogs::setPresenter(this); }
    ~AnsweringPresenter() override { Dialogs::setPresenter(nullptr); }
    void errorBox(const QString& text) override { shown(text); }
    void message(const QString& text) override { shown(text); }
    void errorDialog(const QString& text) override { shown(text); }
    void beep() override {}

private:
    static void shown(const QString& text) { say(QStringLiteral("box: ") + text.simplified()); }
};

// Until the driver's line, or the end of its input.
void waitForDriver()
{
    std::string go;
    std::getline(std::cin, go);
}

TfModFactura* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TfModFactura*>(w))
            return window;
    return nullptr;
}

// A key as the operator presses it: through the application, so that the
// window's key preview sees it before the focused control.
void press(TfModFactura& w, int key)
{
    QWidget* target = w.focusWidget() ? w.focusWidget() : &w;
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

struct Job {
    enum class Mode { Save, Start, Lookup } mode = Mode::Start;
    QString prefix; // empty: no lookup
    QString number;
    QDate due;
    int salesperson = 0;
};

// What the window shows of the invoice looked up.
QString shownInvoice(TfModFactura& w)
{
    if (w.IdFactura == 0 || !w.CFactura->active() || w.CFactura->isEmpty())
        return ShownInvoice::nothing();
    const ShownInvoice shown{w.CFacturaTERC_NIT->asString(),
                             w.CFacturaFACT_VENCE->isNull() ? QDate() : w.CFacturaFACT_VENCE->asDate(),
                             w.CFacturaVEND_COD->asInteger()};
    return shown.text();
}

// The operator's part, from the loop once the window is up.
void work(TfModFactura& w, const Job& job)
{
    QPointer<TfModFactura> window(&w);
    if (!job.prefix.isEmpty() && w.fdm.Valmora->connected()) {
        if (job.mode == Job::Mode::Lookup) {
            say(QStringLiteral("lookup begins"));
            waitForDriver();
            say(QStringLiteral("lookup runs"));
        }
        // Leaving Número: its errors go to the standard box, as in the window.
        Dialogs::showingErrors([&] { WindowJob(w).lookUp(job.prefix, job.number); });
        if (job.mode != Job::Mode::Save) {
            if (window)
                say(QStringLiteral("shown: ") + shownInvoice(w));
        } else if (window && w.IdFactura != 0) {
            w.CFacturaFACT_VENCE->setAsDate(job.due);
            w.CFacturaVEND_COD->setAsInteger(job.salesperson);
            say(QStringLiteral("save begins"));
            waitForDriver();
            say(QStringLiteral("F2 pressed"));
            press(w, Qt::Key_F2);
        } else {
            say(QStringLiteral("invoice not found"));
        }
    }
    // Written or not, the operator leaves: Esc after an error box, nothing
    // when the save closed the window.
    if (window && window->isVisible())
        press(*window, Qt::Key_Escape);
}

int usage()
{
    std::fprintf(stderr, "usage: mf_fault_job job ENTRY COMPANY PREFIX NUMBER DUE SALESPERSON LOG\n"
                         "       mf_fault_job start ENTRY COMPANY [PREFIX NUMBER] LOG\n"
                         "       mf_fault_job lookup ENTRY COMPANY PREFIX NUMBER LOG\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    sinceStart.start();
    TerminationSignals::blockInEveryThread();
    const std::string mode = argc > 1 ? argv[1] : "";
    Job job;
    if (mode == "job" && argc == 9)
        job.mode = Job::Mode::Save;
    else if (mode == "lookup" && argc == 7)
        job.mode = Job::Mode::Lookup;
    else if (mode != "start" || (argc != 5 && argc != 7))
        return usage();
    const LaunchArguments launchArguments(std::vector<std::string>{
        argv[0], argv[2], qEnvironmentVariable("MF_FAULT_USER").toStdString(),
        qEnvironmentVariable("MF_FAULT_PASSWORD").toStdString(), argv[3]});
    if (argc > 5) {
        job.prefix = QString::fromUtf8(argv[4]);
        job.number = QString::fromUtf8(argv[5]);
    }
    if (job.mode == Job::Mode::Save) {
        job.due = QDate::fromString(QString::fromUtf8(argv[6]), Qt::ISODate);
        job.salesperson = std::atoi(argv[7]);
        if (!job.due.isValid() || job.salesperson <= 0)
            return usage();
    }

    Application app(argc, argv);
    ErrorLog::setPathForTesting(QString::fromUtf8(argv[argc - 1]));
    AnsweringPresenter boxes;
    // Runs once the window is shown and the start's connection is made.
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        TfModFactura* w = mainWindow();
        if (!w || !w->isVisible())
            return;
        ready.stop();
        work(*w, job);
    });
    ready.start(10);
    const int exitCode = Program::run(launchArguments);
    FbClient::shutdown();
    say(QStringLiteral("end %1").arg(exitCode));
    return exitCode;
}
