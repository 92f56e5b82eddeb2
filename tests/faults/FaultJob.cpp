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
//     Esc. During the save it reads further lines: "close" closes the
//     window as the window manager does (a close event posted to its
//     platform window; "close posted"), "session end" says that the
//     session's SIGTERM follows from the driver ("session end awaited"),
//     each followed by " while a call waits" when the save was waiting;
//     either way the job then leaves the window to close by itself rather
//     than press Esc. A line that comes once the job has chosen to press
//     Esc changes nothing ("close too late", "session end too late"). Once
//     the save has ended it prints "save ended"; when the window hides,
//     "window closed", and when a close reaches the window while a call
//     waits, "close during a wait".
//   mf_fault_job start ENTRY COMPANY [PREFIX NUMBER] LOG
//     the next start of the program on the same machine: connects as the
//     launch arguments say, looks the invoice up when one is given and
//     prints what the window shows ("shown: ..."), then Esc.
//   mf_fault_job lookup ENTRY COMPANY PREFIX NUMBER LOG
//     connects, prints "lookup begins", waits for a line on its standard
//     input, prints "lookup runs", looks the invoice up, prints what the
//     window shows, then Esc.
//
// Once connected, every mode first prints how much of the window's
// salesperson list it has read ("salesperson list: N read, more to come",
// or "..., all read"). With MF_FAULT_STAY_OPEN=S, a save's window stays
// open S seconds once the save has ended ("window left open"), as an
// operator's who goes on with the invoice, before Esc ("Esc pressed").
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
#include <QCloseEvent>
#include <QDate>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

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

// The driver's next line; false at the end of its input. A byte at a time
// from the descriptor, so that nothing of a later line is read ahead.
bool readLine(std::string& line)
{
    line.clear();
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
}

// Until the driver's line, or the end of its input.
void waitForDriver()
{
    std::string go;
    readLine(go);
}

// The driver's lines during the save, read by a thread of their own: the
// window's thread is in the save, and while a call waits its loop delivers
// nothing of the job's. A close is posted to the window's platform window
// from that thread, as the window system's close request comes in; the
// wait gate holds it until the wait is over.
class DriverDuringSave {
public:
    static DriverDuringSave& instance()
    {
        // Never destroyed: the thread may still be reading when the process ends.
        static auto* const listener = new DriverDuringSave;
        return *listener;
    }
    void listen(QWindow* window)
    {
        {
            std::lock_guard lock(mutex_);
            window_ = window;
        }
        std::thread([this] { read(); }).detach();
    }
    // The job is about to leave the window as the operator does, by Esc;
    // false when a close or the session's end came first, and the window is
    // to close by itself. What comes later is too late.
    bool leaves()
    {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
        return !closing_;
    }

private:
    void read()
    {
        std::string line;
        while (readLine(line)) {
            const bool close = line == "close";
            if (!close && line != "session end")
                continue;
            std::lock_guard lock(mutex_);
            const QString what = close ? QStringLiteral("close") : QStringLiteral("session end");
            if (!window_) {
                say(what + QStringLiteral(" too late"));
                continue;
            }
            closing_ = true;
            if (close)
                QCoreApplication::postEvent(window_, new QCloseEvent);
            // Whether the save was waiting for a call then: the wait gate's case.
            say(what + (close ? QStringLiteral(" posted") : QStringLiteral(" awaited"))
                + (Application::instance()->waits().waiting() ? QStringLiteral(" while a call waits") : QString()));
        }
    }

    std::mutex mutex_;
    QWindow* window_ = nullptr; // until the job leaves
    bool closing_ = false;
};

// Says when the window hides, and when a close reaches it while a call
// waits: the wait gate lets none through then.
class ClosingWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && Application::instance()->waits().waiting())
            say(QStringLiteral("close during a wait"));
        if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            say(QStringLiteral("window closed"));
        return false;
    }
};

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
    if (w.fdm.Valmora->connected())
        say(QStringLiteral("salesperson list: %1 read, %2")
                .arg(w.CVendedor->recordCount())
                .arg(w.CVendedor->allFetched() ? QStringLiteral("all read") : QStringLiteral("more to come")));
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
            DriverDuringSave::instance().listen(w.windowHandle());
            say(QStringLiteral("F2 pressed"));
            press(w, Qt::Key_F2);
            say(QStringLiteral("save ended"));
            // Asked to close meanwhile: the window closes by itself.
            if (!DriverDuringSave::instance().leaves())
                return;
            const int stayOpen = qEnvironmentVariableIntValue("MF_FAULT_STAY_OPEN");
            if (stayOpen > 0 && window && window->isVisible()) {
                // The loop runs on meanwhile, as under an operator's eyes.
                say(QStringLiteral("window left open"));
                QTimer::singleShot(stayOpen * 1000, [window] {
                    if (window && window->isVisible()) {
                        say(QStringLiteral("Esc pressed"));
                        press(*window, Qt::Key_Escape);
                    }
                });
                return;
            }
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
        w->installEventFilter(new ClosingWatch(w));
        work(*w, job);
    });
    ready.start(10);
    const int exitCode = Program::run(app.waits(), launchArguments);
    FbClient::shutdown();
    say(QStringLiteral("end %1").arg(exitCode));
    return exitCode;
}
