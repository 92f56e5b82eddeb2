// One run of the program as an operator makes it, for the fault driver:
// the real program's life (Program::run: data module, window, loop, the
// window's close, the connection left to the process's end), started with
// the four launch arguments so that it connects before the window shows,
// and driven from inside through the window's own handlers, offscreen.
//
//   mf_fault_job job ENTRY COMPANY PREFIX NUMBER DUE SALESPERSON LOG
//     looks the invoice up, sets the due date (YYYY-MM-DD) and the
//     salesperson's code, prints "save begins", waits for a line on its
//     standard input (none, at its end, will do), presses F2; when the
//     window is still open after the save, presses Esc.
//   mf_fault_job start ENTRY COMPANY LOG
//     the next start of the program on the same machine: connects as the
//     launch arguments say, then Esc.
//
// The login comes from MF_FAULT_USER and MF_FAULT_PASSWORD, never from the
// command line; the error log is LOG. Every box the program would show is
// answered at once and printed as "box: TEXT"; the last line is "end CODE"
// with the loop's exit code.
#include "Application.h"
#include "Program.h"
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
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Answers every box as its OK button would, and says what it showed.
class AnsweringPresenter : public Dialogs::Presenter {
public:
    AnsweringPresenter() { Dialogs::setPresenter(this); }
    ~AnsweringPresenter() override { Dialogs::setPresenter(nullptr); }
    void errorBox(const QString& text) override { say(text); }
    void message(const QString& text) override { say(text); }
    void errorDialog(const QString& text) override { say(text); }
    void beep() override {}

private:
    static void say(const QString& text)
    {
        std::printf("box: %s\n", text.simplified().toUtf8().constData());
        std::fflush(stdout);
    }
};

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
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

struct Change {
    QString prefix;
    QString number;
    QDate due;
    int salesperson = 0;
};

// The operator's part, from the loop once the window is up.
void work(TfModFactura& w, const Change* change)
{
    QPointer<TfModFactura> window(&w);
    if (change && w.fdm.Valmora->connected()) {
        WindowJob(w).lookUp(change->prefix, change->number);
        if (window && w.IdFactura != 0) {
            w.CFacturaFACT_VENCE->setAsDate(change->due);
            w.CFacturaVEND_COD->setAsInteger(change->salesperson);
            say("save begins");
            std::string go;
            std::getline(std::cin, go);
            press(w, Qt::Key_F2);
        } else {
            say("invoice not found");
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
                         "       mf_fault_job start ENTRY COMPANY LOG\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    TerminationSignals::blockInEveryThread();
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool job = mode == "job" && argc == 9;
    if (!job && !(mode == "start" && argc == 5))
        return usage();
    const LaunchArguments launchArguments(std::vector<std::string>{
        argv[0], argv[2], qEnvironmentVariable("MF_FAULT_USER").toStdString(),
        qEnvironmentVariable("MF_FAULT_PASSWORD").toStdString(), argv[3]});
    Change change;
    if (job) {
        change.prefix = QString::fromUtf8(argv[4]);
        change.number = QString::fromUtf8(argv[5]);
        change.due = QDate::fromString(QString::fromUtf8(argv[6]), Qt::ISODate);
        change.salesperson = std::atoi(argv[7]);
        if (!change.due.isValid() || change.salesperson <= 0)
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
        work(*w, job ? &change : nullptr);
    });
    ready.start(10);
    const int exitCode = Program::run(launchArguments);
    FbClient::shutdown();
    std::printf("end %d\n", exitCode);
    std::fflush(stdout);
    return exitCode;
}
