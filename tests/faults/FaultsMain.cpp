// The fault driver's command (scripts/faults runs it):
//   mf_faults [--only KIND[,KIND...]] WORK_DIR
// KIND: cut, kill, restart, invoice-held, ledger-held, silent,
// silent-editing, silent-lookup, restart-lookup, dead-machine-save,
// dead-machine-connect, live-pid-debt, other-entry, look-alike-save,
// look-alike-debt, look-alike-active, owner-debt, slow-server, pause,
// restart-working (all by default).
// Starts a private server in WORK_DIR/server, makes a company there, runs
// the save (or a lookup) once per fault and prints a line for each; then
// the same in WORK_DIR/lista-larga with a company of
// FaultCompany::kLongList active salespersons (the window's list partly
// read, its cursor open), one fault of each kind. The last two lines, of
// both runs together, read
//   the operator: N answered late, N lookups not showing the invoice as the database holds it
//   N faults injected: N triggers left off, N half writes, N debts left
// Exit code 0 only when every count is 0 and every fault was injected; 1
// otherwise; 2 when the run could not be set up.
#include "FaultDriver.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    std::vector<FaultDriver::Kind> kinds = FaultDriver::allKinds();
    if (args.size() == 3 && args[0] == QLatin1String("--only")) {
        kinds.clear();
        for (const QString& name : args[1].split(QLatin1Char(','))) {
            bool known = false;
            for (FaultDriver::Kind kind : FaultDriver::allKinds())
                if (FaultDriver::kindName(kind) == name) {
                    kinds.push_back(kind);
                    known = true;
                }
            if (!known) {
                std::fprintf(stderr, "mf_faults: no fault kind '%s'\n", qPrintable(name));
                return 2;
            }
        }
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: mf_faults [--only KIND[,KIND...]] WORK_DIR\n");
        return 2;
    }
    FaultDriver::Setup setup = FaultDriver::Setup::forThisBuild(args[0]);
    setup.print = [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    try {
        FaultDriver::Totals totals;
        {
            FaultDriver driver(setup);
            totals = driver.run(kinds, false);
        }
        FaultDriver::Setup longList = FaultDriver::Setup::forThisBuild(args[0] + QStringLiteral("/lista-larga"));
        longList.print = setup.print;
        longList.salespersons = FaultCompany::kLongList;
        longList.oncePerKind = true;
        {
            FaultDriver driver(longList);
            totals.add(driver.run(kinds, false));
        }
        setup.print(totals.answersLine());
        setup.print(totals.line());
        return totals.clean() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mf_faults: %s\n", e.what());
        return 2;
    }
}
