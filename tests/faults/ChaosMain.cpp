// The chaos command (scripts/chaos runs it):
//   mf_chaos [--seed S] [--seconds N] WORK_DIR
//   mf_chaos [--seed S] [--seconds N] --plan
// --plan prints the faults that seed plans for that long a run, and ends.
// Starts a private server in WORK_DIR/server, makes a company there, runs 6
// operators on 3 machines for N seconds (300 by default) while faults come
// at random moments, ends them, and checks the company and the machines.
// The seed (from the clock when not given) is printed first and in the
// last line, which reads
//   N saves, K faults: T triggers left off, H half writes, R saves ran the trigger, D debts left (seed S)
// Exit code 0 only when every count, those of the lines before it
// included, is 0; 1 otherwise; 2 when the run could not be set up.
#include "ChaosDriver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mf_chaos [--seed S] [--seconds N] WORK_DIR | --plan\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    quint64 seed = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    int seconds = 300;
    while (args.size() > 1 && args[0].startsWith(QLatin1String("--"))) {
        bool ok = false;
        if (args[0] == QLatin1String("--seed"))
            seed = args[1].toULongLong(&ok);
        else if (args[0] == QLatin1String("--seconds"))
            seconds = args[1].toInt(&ok);
        if (!ok || seconds < 10)
            return usage();
        args = args.mid(2);
    }
    if (args.size() != 1)
        return usage();
    if (args[0] == QLatin1String("--plan")) {
        ChaosPlan::Shape shape;
        shape.seconds = seconds;
        const ChaosPlan plan(seed, shape);
        for (const ChaosPlan::Fault& fault : plan.faults())
            std::printf("%s\n", plan.describe(fault).toUtf8().constData());
        return 0;
    }

    ChaosDriver::Setup setup = ChaosDriver::Setup::forThisBuild(args[0]);
    setup.seed = seed;
    setup.shape.seconds = seconds;
    setup.print = [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    try {
        ChaosDriver driver(setup);
        return driver.run().clean() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mf_chaos: %s (seed %llu)\n", e.what(), static_cast<unsigned long long>(seed));
        return 2;
    }
}
