// The command on a real list file, as an operator's script runs it: the
// program with --lote and the password on standard input, against a
// company on the private server. Its report, its exit status and the
// company after it; an end asked for by SIGINT in the middle of a run.
#include <CompanyReads.h>
#include <TestEnv.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kCompany = QStringLiteral("EMP");

// Three invoices, the last one's salesperson by name, as a spreadsheet
// saves them (its header's order and case its own).
const QByteArray kList = "Numero;PREFIJO;vence;Vendedor\r\n"
                         "100;FV;10/01/2012;\r\n"
                         "101;FV;11/01/2012;5\r\n"
                         "102;FV;;Mar\xc3\xad" "a Jos\xc3\xa9 Mu\xc3\xb1oz\r\n";

// A file that cannot be opened gives no bytes, so comparing it with an expected report fails
// there.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test works on a folder and a company of its own, made by init, so none depends on what
// another wrote. The tests write a list, run the real program on it, and then read the report file
// and the database to see what it did.
class BatchCommandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void listIsAppliedAndItsSecondRunChangesNothing();
    void dryRunShowsTheChangesAndWritesNothing();
    void listWithARowThatCannotBeAppliedWritesNothing();
    void interruptedRunFinishesTheInvoiceUnderWay();
    void ctrlCAtThePasswordPromptEndsWithoutEnter();

private:
    QString listPath() const { return dir->filePath(QStringLiteral("cambios.csv")); }
    // The program puts its report beside the list, with "-resultado" before the extension:
    // cambios.csv gives cambios-resultado.csv.
    QString reportPath() const { return dir->filePath(QStringLiteral("cambios-resultado.csv")); }
    void writeList(const QByteArray& bytes) const
    {
        QFile f(listPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Starts the command on the list, the password on its standard input.
    void start(QProcess& program, const QStringList& more = {}) const
    {
        const TestEnv::Server s = TestEnv::server();
        program.setProgram(QStringLiteral(MF_PROGRAM));
        program.setArguments(QStringList{entry, s.sysdbaUser, kCompany, QStringLiteral("--lote"), listPath(),
                                         QStringLiteral("--clave-stdin")}
                             + more);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Keeps the program's state inside the test's folder and away from the user's own. init
        // points reads at estado/modfactura below it, so the two paths must change together.
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir->filePath(QStringLiteral("estado")));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir->path());
        program.start();
        QVERIFY(program.waitForStarted());
        // The newline ends the password's line, and closing the channel then gives the program an
        // end of input instead of a wait for more.
        program.write(s.sysdbaPassword.toUtf8() + '\n');
        program.closeWriteChannel();
    }
    // A status of -1 means that the program did not finish in time or did not exit normally.
    struct Ended {
        int status = -1;
        QString out;
        QString err;
    };
    Ended run(const QStringList& more = {}) const
    {
        QProcess program;
        start(program, more);
        Ended ended;
        // On a timeout the texts stay empty too; the QProcess kills the program as it goes out of
        // scope.
        if (!program.waitForFinished(120000))
            return ended;
        // exitCode means something only after a normal exit, so a crash is turned into -1 and
        // cannot pass for a success.
        ended.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        ended.out = QString::fromUtf8(program.readAllStandardOutput());
        ended.err = QString::fromUtf8(program.readAllStandardError());
        return ended;
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    CompanyReads reads;
};

// When this fails, Qt Test runs none of the tests, so a missing server is reported once.
void BatchCommandTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
}

void BatchCommandTest::init()
{
    // The assignment destroys the previous test's folder, and its files with it.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    entry = TestEnv::createCompany(dir->path(), kCompany);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), QString(), dir->filePath(QStringLiteral("estado/modfactura")));
}

void BatchCommandTest::listIsAppliedAndItsSecondRunChangesNothing()
{
    writeList(kList);
    const Ended first = run();
    QVERIFY2(first.status == 0, qPrintable(first.out + first.err));
    // The report repeats the list's own header and cells and adds one column: the salesperson
    // stays as the name that was typed, not the code it was resolved to.
    QCOMPARE(fileBytes(reportPath()), QByteArray("Numero;PREFIJO;vence;Vendedor;resultado\r\n"
                                                 "100;FV;10/01/2012;;escrita\r\n"
                                                 "101;FV;11/01/2012;5;escrita\r\n"
                                                 "102;FV;;Mar\xc3\xad" "a Jos\xc3\xa9 Mu\xc3\xb1oz;escrita\r\n"));
    // The list writes day/month/year, so 10/01/2012 must be stored as 2012-01-10.
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-01-10 2012-01-10 2012-01-10 2012-01-10"));
    QCOMPARE(reads.invoice(2, QStringLiteral("FACT_VENCE, VEND_COD")), QStringLiteral("FACT_VENCE 2012-01-11 VEND_COD 5"));
    // The third row has no due date, so the stored 2011-12-31 stays; its name is resolved to
    // salesperson 2, in place of 140.
    QCOMPARE(reads.invoice(3, QStringLiteral("FACT_VENCE, VEND_COD")), QStringLiteral("FACT_VENCE 2011-12-31 VEND_COD 2"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    // The run switches a trigger off while it works on an invoice ("I 1" in the interrupted run
    // below), so it must be back on at the end.
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    // Without a terminal: one line per invoice, then the summary.
    QVERIFY2(first.out.contains(QString::fromUtf8("2 de 3 · factura FV101: escrita\n")), qPrintable(first.out));
    QVERIFY2(!first.out.contains(TestEnv::server().sysdbaPassword) && !first.err.contains(TestEnv::server().sysdbaPassword),
             "the password was shown");

    const Ended second = run();
    QVERIFY2(second.status == 0, qPrintable(second.out + second.err));
    // The same list now finds its values already stored. The new report replaces the first one, so
    // no "escrita" is left in it.
    QCOMPARE(fileBytes(reportPath()), QByteArray("Numero;PREFIJO;vence;Vendedor;resultado\r\n"
                                                 "100;FV;10/01/2012;;sin cambios\r\n"
                                                 "101;FV;11/01/2012;5;sin cambios\r\n"
                                                 "102;FV;;Mar\xc3\xad" "a Jos\xc3\xa9 Mu\xc3\xb1oz;sin cambios\r\n"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
}

void BatchCommandTest::dryRunShowsTheChangesAndWritesNothing()
{
    writeList(kList);
    // For the third invoice the salesperson is what the list would change, from 140 to 2, so that
    // is the value kept for comparison.
    const QString before = reads.dueDates(1) + reads.dueDates(2) + reads.invoice(3, QStringLiteral("VEND_COD"));
    const Ended ended = run({QStringLiteral("--simular")});
    QVERIFY2(ended.status == 0, qPrintable(ended.out + ended.err));
    // An empty cell keeps the present value, which shows as a change to itself: the first row
    // names no salesperson, hence 1 -> 1.
    QVERIFY2(ended.out.contains(QStringLiteral("FV100: vence 05/03/2011 -> 10/01/2012; vendedor 1 -> 1; "
                                               "3 movimientos de cartera\n")),
             qPrintable(ended.out));
    QVERIFY2(ended.out.contains(QStringLiteral("FV102: vence 31/12/2011 -> 31/12/2011; vendedor 140 -> 2; ")),
             qPrintable(ended.out));
    QCOMPARE(reads.dueDates(1) + reads.dueDates(2) + reads.invoice(3, QStringLiteral("VEND_COD")), before);
    QVERIFY(!QFile::exists(reportPath()));
    QCOMPARE(reads.debts(), 0);
}

void BatchCommandTest::listWithARowThatCannotBeAppliedWritesNothing()
{
    writeList(kList + "555;FV;01/02/2012;\r\n103;FV;;7\r\n");
    const QString before = reads.dueDates(1) + reads.dueDates(2);
    const Ended ended = run();
    QCOMPARE(ended.status, 3);
    QVERIFY2(ended.err.contains(QStringLiteral("línea 5: no existe la factura de venta FV555\n")), qPrintable(ended.err));
    QVERIFY2(ended.err.contains(QString::fromUtf8("línea 6: no hay un vendedor activo con el código o el nombre «7»\n")),
             qPrintable(ended.err));
    // The good rows come first in the list, yet they must not be written either: one bad row holds
    // back the whole list.
    QCOMPARE(reads.dueDates(1) + reads.dueDates(2), before);
    QVERIFY(!QFile::exists(reportPath()));
}

void BatchCommandTest::interruptedRunFinishesTheInvoiceUnderWay()
{
    writeList(kList);
    // Each invoice's ledger takes a while: SIGINT comes while one is under way.
    reads.slowLedgerUpdates(1500);
    QProcess program;
    start(program);
    QByteArray out;
    // Output comes in pieces, so it is gathered until the first invoice's line is whole; the loop
    // also ends when the program does or stays silent for a minute.
    while (!out.contains("1 de 3") && program.waitForReadyRead(60000))
        out += program.readAllStandardOutput();
    QVERIFY2(out.contains("1 de 3"), out.constData());
    // The first invoice's line comes before the second invoice starts: the
    // signal goes once the second one has switched the trigger off, so that
    // it is under way whatever the machine's load.
    QElapsedTimer waited;
    waited.start();
    while (reads.triggerInactive() != QStringLiteral("I 1") && waited.elapsed() < 30000)
        QThread::msleep(20);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    QVERIFY(program.waitForFinished(60000));
    // The status of a run that was asked to end, the same as at the password prompt below.
    QCOMPARE(program.exitCode(), 5);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("Lista incompleta: se detuvo después de 2 de 3 filas")), qPrintable(err));
    // The invoice under way was finished, its trigger step included; the
    // report says so up to its last line, and the rest was not touched.
    QCOMPARE(fileBytes(reportPath()), QByteArray("Numero;PREFIJO;vence;Vendedor;resultado\r\n"
                                                 "100;FV;10/01/2012;;escrita\r\n"
                                                 "101;FV;11/01/2012;5;escrita\r\n"));
    QCOMPARE(reads.invoice(2, QStringLiteral("FACT_VENCE, VEND_COD")), QStringLiteral("FACT_VENCE 2012-01-11 VEND_COD 5"));
    // A complete run would have left salesperson 2 here; 140 shows that the third row was never
    // begun.
    QCOMPARE(reads.invoice(3, QStringLiteral("FACT_VENCE, VEND_COD")), QStringLiteral("FACT_VENCE 2011-12-31 VEND_COD 140"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
}

// A pipe will not do here: Ctrl+C becomes SIGINT only through a terminal, so the program gets a
// pseudo-terminal and the test plays the operator at its other end.
void BatchCommandTest::ctrlCAtThePasswordPromptEndsWithoutEnter()
{
    writeList(kList);
    const QString before = reads.dueDates(1) + reads.dueDates(2);
    // The command on a terminal of its own, asking for the password there.
    const TestEnv::Server s = TestEnv::server();
    const QByteArray program = MF_PROGRAM;
    // There is no --clave-stdin, so the program asks for the password. The array owns the bytes
    // that argv points into, so it must live until execv.
    const QByteArray arguments[] = {entry.toUtf8(), s.sysdbaUser.toUtf8(), kCompany.toUtf8(), "--lote",
                                    QFile::encodeName(listPath())};
    int terminal = -1;
    // The child gets the new terminal as its input, output and error output; the parent keeps the
    // other end in terminal.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(pid >= 0);
    if (pid == 0) {
        setenv("XDG_STATE_HOME", QFile::encodeName(dir->filePath(QStringLiteral("estado"))).constData(), 1);
        std::vector<char*> argv{const_cast<char*>(program.constData())};
        for (const QByteArray& a : arguments)
            argv.push_back(const_cast<char*>(a.constData()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(program.constData(), argv.data());
        // Reached only if execv failed. _exit leaves without running the exit handlers copied from
        // the test process, and 126 cannot be mistaken for the expected 5.
        _exit(126);
    }
    QByteArray seen;
    // Adds the program's output to seen until the text appears, the time is up or the terminal
    // closes. seen is kept between calls, so a text that came earlier ends the call at once.
    const auto readFor = [&](int ms, const QByteArray& until) {
        QElapsedTimer waited;
        waited.start();
        while (!seen.contains(until) && waited.elapsed() < ms) {
            // Waits at most 50 ms at a time, so that the time limit is looked at even when nothing
            // arrives.
            pollfd ready{terminal, POLLIN, 0};
            if (poll(&ready, 1, 50) > 0) {
                char chunk[512];
                const ssize_t n = read(terminal, chunk, sizeof chunk);
                // On Linux, reading this end fails once the program has closed its own, so an
                // error here is the normal end of output.
                if (n <= 0)
                    return;
                seen.append(chunk, static_cast<int>(n));
            }
        }
    };
    readFor(30000, "Clave de");
    QVERIFY2(seen.contains("Clave de"), seen.constData());
    // Ctrl+C as the operator types it: the terminal sends SIGINT.
    QCOMPARE(write(terminal, "\x03", 1), ssize_t(1));
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    pid_t ended = 0;
    // WNOHANG returns 0 while the program still runs. Reading goes on meanwhile, so that the
    // program cannot block on a full terminal.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && waited.elapsed() < 5000) {
        // This byte is not expected in the output, so the call goes on reading for its whole time.
        readFor(50, "\x01");
    }
    // Collects what was written just before the end; the closing message is looked for below.
    readFor(200, "\x01");
    if (ended == 0) {
        // It waits for the line still: give it one, so that it ends.
        (void)!write(terminal, "\n", 1);
        // Waits for the child to end, so that no process is left behind when the test fails.
        waitpid(pid, &status, 0);
        close(terminal);
        QFAIL("Ctrl+C at the password prompt waited for Enter");
    }
    close(terminal);
    // The program must exit by itself; if SIGINT had killed it, there would be no exit status to
    // read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 5);
    QVERIFY2(seen.contains("Se pidi\xc3\xb3 terminar antes de aplicar la lista: no se escribi\xc3\xb3 nada."), seen.constData());
    QCOMPARE(reads.dueDates(1) + reads.dueDates(2), before);
}

// The test needs an event loop's application object but no window: the program under test is a
// process of its own.
QTEST_GUILESS_MAIN(BatchCommandTest)
#include "BatchCommandTest.moc"
