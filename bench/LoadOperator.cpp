// One operator of scripts/load, in a process of its own: whole jobs through
// the real window (offscreen), one after the other, each on an invoice of
// its own and each as a run of the program does it: a new data module and
// window, connect, look up, change the due date and the salesperson, F2.
//   mf_load_operator ENTRY COMPANY FIRST_ID SAVES LOG
// Invoice FIRST_ID + k is found as prefix "LD", number FIRST_ID + k. The
// login comes from MF_LOAD_USER and MF_LOAD_PASSWORD; the error log is LOG.
// Prints one line per job: "saved ID DUE SALESPERSON" with the values the
// job wrote, or "refused ID REASON".
#include "WindowJob.h"

#include <Application.h>
#include <Dialogs.h>
#include <ErrorLog.h>
#include <Field.h>
#include <Tfdm.h>
#include <TfModFactura.h>

#include <QDate>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

// Keeps what the window would have shown: a box means the job did not land.
class KeptBoxes : public Dialogs::Presenter {
public:
    KeptBoxes() { Dialogs::setPresenter(this); }
    ~KeptBoxes() override { Dialogs::setPresenter(nullptr); }
    void errorBox(const QString& text) override { shown << text; }
    void message(const QString& text) override { shown << text; }
    void errorDialog(const QString& text) override { shown << text; }
    void beep() override {}
    QStringList shown;
};

// The values job k writes: both differ from what the company was made with.
QDate dueDateFor(int id) { return QDate(2013, 1, 1).addDays(id % 300); }
int salespersonFor(int id) { return 2 + id % 10; }

void runJob(Waits& waits, const QStringList& args, int id)
{
    KeptBoxes boxes;
    QString reason;
    bool closed = false;
    {
        Tfdm dm(waits);
        TfModFactura w(dm);
        w.show();
        boxes.shown.clear(); // nothing of the window's creation counts
        try {
            WindowJob job(w);
            job.fillLogin(args[1], args[2], qEnvironmentVariable("MF_LOAD_USER"),
                          qEnvironmentVariable("MF_LOAD_PASSWORD"));
            job.connect();
            job.lookUp(QStringLiteral("LD"), QString::number(id));
            w.CFacturaFACT_VENCE->setAsDate(dueDateFor(id));
            w.CFacturaVEND_COD->setAsInteger(salespersonFor(id));
            job.save();
        } catch (const std::exception& e) {
            reason = QString::fromUtf8(e.what());
        }
        closed = !w.isVisible();
    }
    if (reason.isEmpty() && !boxes.shown.isEmpty())
        reason = boxes.shown.join(QStringLiteral(" | "));
    if (reason.isEmpty() && !closed)
        reason = QStringLiteral("the window did not close");
    if (reason.isEmpty())
        std::printf("saved %d %s %d\n", id, qPrintable(dueDateFor(id).toString(Qt::ISODate)), salespersonFor(id));
    else
        std::printf("refused %d %s\n", id, reason.simplified().toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: mf_load_operator ENTRY COMPANY FIRST_ID SAVES LOG\n");
        return 2;
    }
    ErrorLog::setPathForTesting(args[5]);
    const int first = args[3].toInt();
    const int saves = args[4].toInt();
    for (int k = 0; k < saves; ++k)
        runJob(app.waits(), args, first + k);
    return 0;
}
