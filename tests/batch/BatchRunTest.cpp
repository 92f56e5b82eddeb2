// A list of changes applied without the window, against company databases
// on the private server: the first pass that refuses the whole list for
// one bad row, the dry run's reads, an invoice changed by another user
// while the list runs, a second run of the same list, and an end asked for
// in the middle of a run.
#include <BatchCheck.h>
#include <BatchCompany.h>
#include <BatchRun.h>
#include <Change.h>
#include <CompanyReads.h>
#include <DatabaseError.h>
#include <ErrorLog.h>
#include <RttProxy.h>
#include <SaveJournal.h>
#include <SqlConnection.h>
#include <TerminationSignals.h>
#include <TestEnv.h>
#include <TriggerSwitch.h>

#include <QByteArrayList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

Q_DECLARE_METATYPE(TestEnv::Charset)

namespace {

const QString kCompany = QStringLiteral("EMP");

Change change(int line, const QString& prefijo, const QString& numero, std::optional<QDate> vence,
              std::optional<QString> vendedor = std::nullopt)
{
    Change c;
    c.line = line;
    c.prefijo = prefijo;
    c.numero = numero;
    c.vence = vence;
    c.vendedor = vendedor;
    return c;
}

// Three invoices of the test company moved to new due dates, the last also
// to another salesperson by name.
std::vector<Change> threeChanges()
{
    return {change(2, QStringLiteral("FV"), QStringLiteral("100"), QDate(2012, 1, 10)),
            change(3, QStringLiteral("FV"), QStringLiteral("101"), QDate(2012, 1, 11)),
            change(4, QStringLiteral("FV"), QStringLiteral("102"), QDate(2012, 1, 12), QStringLiteral("María José Muñoz"))};
}

} // namespace

class BatchRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void anyRowThatFailsTheFirstPassStopsTheWholeList_data();
    void anyRowThatFailsTheFirstPassStopsTheWholeList();
    void firstPassReadsInPacketsAndCountsTheLedger();
    void invoiceChangedMeanwhileIsRefusedAndTheRestWritten();
    void secondRunOfTheSameListChangesNothing();
    void endAskedForFinishesTheInvoiceUnderWay();
    void failureAtEachStatementOfAMiddleInvoiceLeavesItWholeOrUntouched();
    void connectionThatCannotBeOpenedAgainStopsTheRun();
    void everyKindOfCompanyTakesTheListAndKnowsItDone_data();
    void everyKindOfCompanyTakesTheListAndKnowsItDone();

private:
    // A connection as the command makes it, every statement it sends kept.
    std::unique_ptr<BatchCompany> connect()
    {
        auto company = std::make_unique<BatchCompany>();
        const TestEnv::Server s = TestEnv::server();
        company->connect(entry, s.sysdbaUser, s.sysdbaPassword, kCompany);
        company->connection().setStatementObserver([this](const QByteArray& sql) {
            sent << sql;
            if (interfere)
                interfere(sql);
        });
        return company;
    }
    int sentStartingWith(const QByteArray& start) const
    {
        int n = 0;
        for (const QByteArray& sql : sent)
            n += sql.startsWith(start) ? 1 : 0;
        return n;
    }
    // Nothing that writes: no invoice update, no ledger update, no switch.
    bool nothingWriting() const
    {
        for (const QByteArray& sql : sent)
            if (!sql.startsWith("SELECT"))
                return false;
        return true;
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    CompanyReads reads;
    QByteArrayList sent;
    std::function<void(const QByteArray&)> interfere;
};

void BatchRunTest::initTestCase()
{
    // Before any thread starts: SIGINT then only reaches the run through
    // its descriptor, as in the program.
    TerminationSignals::blockInEveryThread();
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
}

void BatchRunTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    entry = TestEnv::createCompany(dir->path(), kCompany);
    const QString logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    const QString stateFolder = dir->filePath(QStringLiteral("estado"));
    ErrorLog::setPathForTesting(logPath);
    SaveJournal::setFolderForTesting(stateFolder);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath, stateFolder);
    sent.clear();
    interfere = nullptr;
}

void BatchRunTest::cleanup()
{
    interfere = nullptr;
    ErrorLog::setPathForTesting({});
    SaveJournal::setFolderForTesting({});
}

void BatchRunTest::anyRowThatFailsTheFirstPassStopsTheWholeList_data()
{
    QTest::addColumn<std::vector<Change>>("bad");
    QTest::addColumn<QStringList>("refusals");
    QTest::addColumn<QString>("setup"); // run on the company first
    const auto row = [](int line, const char* numero, std::optional<QString> vendedor = std::nullopt) {
        return change(line, QStringLiteral("FV"), QLatin1String(numero), QDate(2013, 3, 3), vendedor);
    };
    QTest::newRow("no such invoice") << std::vector<Change>{row(5, "555")}
                                     << QStringList{QStringLiteral("5 no existe la factura de venta FV555")} << QString();
    QTest::newRow("a number longer than its column")
        << std::vector<Change>{row(5, "1234567")} << QStringList{QStringLiteral("5 no existe la factura de venta FV1234567")} << QString();
    QTest::newRow("an inactive salesperson by code")
        << std::vector<Change>{row(5, "103", QStringLiteral("7"))}
        << QStringList{QString::fromUtf8("5 no hay un vendedor activo con el código o el nombre «7»")} << QString();
    QTest::newRow("a salesperson never classified")
        << std::vector<Change>{row(5, "103", QStringLiteral("8"))}
        << QStringList{QString::fromUtf8("5 no hay un vendedor activo con el código o el nombre «8»")} << QString();
    QTest::newRow("a name no active salesperson has")
        << std::vector<Change>{row(5, "103", QStringLiteral("maría josé muñoz"))}
        << QStringList{QString::fromUtf8("5 no hay un vendedor activo con el código o el nombre «maría josé muñoz»")} << QString();
    QTest::newRow("an invoice listed twice, blanks apart")
        << std::vector<Change>{row(5, "100 ")} << QStringList{QString::fromUtf8("5 la factura FV100  ya está en la línea 2")} << QString();
    QTest::newRow("every failing row, each with its line")
        << std::vector<Change>{row(5, "555"), row(6, "103", QStringLiteral("7")), row(7, "101")}
        << QStringList{QStringLiteral("5 no existe la factura de venta FV555"),
                       QString::fromUtf8("6 no hay un vendedor activo con el código o el nombre «7»"),
                       QStringLiteral("7 la factura FV101 ya está en la línea 3")} << QString();
    QTest::newRow("an invoice the company holds twice")
        << std::vector<Change>{row(5, "103")}
        << QStringList{QString::fromUtf8("5 hay 2 facturas de venta FV103: no se sabe cuál cambiar")}
        << QStringLiteral("update FACTURAS set PREF_PRE = 'FV', FACT_NUMERO = '103' where FACT_ID = 6; commit;");
    QTest::newRow("a name two active salespersons share")
        << std::vector<Change>{row(5, "103", QStringLiteral("Vendedor 005"))}
        << QStringList{QString::fromUtf8("5 2 vendedores activos se llaman «Vendedor 005»: escriba el código")}
        << QStringLiteral("update VENDEDORES set VEND_NOMBRE = 'Vendedor 005' where VEND_COD = 6; commit;");
}

void BatchRunTest::anyRowThatFailsTheFirstPassStopsTheWholeList()
{
    QFETCH(std::vector<Change>, bad);
    QFETCH(QStringList, refusals);
    QFETCH(QString, setup);
    if (!setup.isEmpty())
        reads.sql(setup);
    std::vector<Change> list = threeChanges();
    list.insert(list.end(), bad.begin(), bad.end());
    const QString before = reads.dueDates(1) + reads.dueDates(2) + reads.dueDates(3);
    auto company = connect();
    const BatchCheck::Result checked = BatchCheck::run(*company, list, false);
    QStringList got;
    for (const BatchCheck::Refusal& r : checked.refusals)
        got << QString::number(r.line) + QLatin1Char(' ') + r.text;
    QCOMPARE(got, refusals);
    QVERIFY2(nothingWriting(), sent.join('\n').constData());
    QCOMPARE(reads.dueDates(1) + reads.dueDates(2) + reads.dueDates(3), before);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void BatchRunTest::firstPassReadsInPacketsAndCountsTheLedger()
{
    // More rows than a packet holds: the same few invoices would be listed
    // twice, so most rows name invoices the company lacks, and the pass is
    // refused; what counts is how many requests it took.
    std::vector<Change> many;
    for (int i = 0; i < 2 * BatchCheck::kPacket + 1; ++i)
        many.push_back(change(i + 2, QStringLiteral("ZZ"), QString::number(i), QDate(2013, 1, 1)));
    {
        auto company = connect();
        const BatchCheck::Result checked = BatchCheck::run(*company, many, true);
        QCOMPARE(static_cast<int>(checked.refusals.size()), 2 * BatchCheck::kPacket + 1);
        QCOMPARE(sentStartingWith("SELECT * FROM FACTURAS"), 3);
        QVERIFY2(nothingWriting(), sent.join('\n').constData());
    }
    // The dry run's numbers: old and new values and the ledger rows that follow.
    sent.clear();
    auto company = connect();
    const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), true);
    QVERIFY(checked.refusals.empty());
    QCOMPARE(checked.changes.size(), std::size_t(3));
    QCOMPARE(checked.changes[0].id, 1);
    QCOMPARE(checked.changes[0].oldDue, QDate(2011, 3, 5));
    QCOMPARE(checked.changes[0].newDue, QDate(2012, 1, 10));
    QCOMPARE(checked.changes[0].movements, 3);
    QCOMPARE(checked.changes[1].oldDue, QDate());
    QCOMPARE(checked.changes[1].movements, 1);
    QCOMPARE(checked.changes[2].oldSalesperson, 140);
    QCOMPARE(checked.changes[2].newSalesperson, 2);
    QCOMPARE(sentStartingWith("SELECT * FROM FACTURAS"), 1);
    QCOMPARE(sentStartingWith("SELECT VEND_COD"), 1);
    QCOMPARE(sentStartingWith("SELECT MVCL_IDREF"), 1);
    QVERIFY2(nothingWriting(), sent.join('\n').constData());
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
}

void BatchRunTest::invoiceChangedMeanwhileIsRefusedAndTheRestWritten()
{
    auto company = connect();
    const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
    QVERIFY(checked.refusals.empty());
    // Another user's change of the second invoice after the first pass read it.
    reads.sql(QStringLiteral("update facturas set fact_transp = 'Otro transportador' where fact_id = 2; commit;"));
    const QString auditBefore = reads.auditRows();
    QStringList outcomes;
    const BatchRun::Totals totals = BatchRun::run(*company, checked, [&](const CheckedChange& c, const QString& outcome) {
        outcomes << c.invoice() + QStringLiteral(": ") + outcome;
    });
    QCOMPARE(outcomes, (QStringList{QStringLiteral("FV100: escrita"),
                                    QString::fromUtf8("FV101: rechazada: otro usuario cambió la factura después de "
                                                      "leerla; no se grabó nada"),
                                    QStringLiteral("FV102: escrita")}));
    QCOMPARE(totals.written, 2);
    QCOMPARE(totals.refused, 1);
    QVERIFY(!totals.ended);
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-01-10 2012-01-10 2012-01-10 2012-01-10"));
    QCOMPARE(reads.dueDates(2), QStringLiteral("V NULL NULL"));
    QCOMPARE(reads.invoice(3, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2012-01-12 VEND_COD 2"));
    QCOMPARE(reads.auditRows(), auditBefore); // no write of the list ran the trigger
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

void BatchRunTest::secondRunOfTheSameListChangesNothing()
{
    {
        auto company = connect();
        const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
        const BatchRun::Totals totals = BatchRun::run(*company, checked, [](const CheckedChange&, const QString&) {});
        QCOMPARE(totals.written, 3);
    }
    sent.clear();
    auto company = connect();
    const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
    QStringList outcomes;
    const BatchRun::Totals totals = BatchRun::run(*company, checked, [&](const CheckedChange&, const QString& outcome) {
        outcomes << outcome;
    });
    QCOMPARE(outcomes, QStringList(3, QStringLiteral("sin cambios")));
    QCOMPARE(totals.unchanged, 3);
    QVERIFY2(nothingWriting(), sent.join('\n').constData());
    QCOMPARE(reads.debts(), 0);
}

void BatchRunTest::endAskedForFinishesTheInvoiceUnderWay()
{
    TerminationSignals ending;
    auto company = connect();
    const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
    // SIGINT as the second invoice's row goes to the server.
    int invoiceUpdates = 0;
    QString triggerWhenSignalled;
    interfere = [&](const QByteArray& sql) {
        if (sql.startsWith("UPDATE FACTURAS") && ++invoiceUpdates == 2)
            std::raise(SIGINT);
    };
    QStringList outcomes;
    QList<int> reportedWhenStarting;
    const BatchRun::Totals totals = BatchRun::run(
        *company, checked, [&](const CheckedChange& c, const QString& outcome) { outcomes << c.invoice() + QLatin1Char(' ') + outcome; },
        [&](int done, const CheckedChange&) { reportedWhenStarting << static_cast<int>(outcomes.size()) - done; },
        [&ending] { return ending.takeReceived(); });
    QVERIFY(totals.ended);
    QCOMPARE(totals.done, 2);
    QCOMPARE(outcomes, (QStringList{QStringLiteral("FV100 escrita"), QStringLiteral("FV101 escrita")}));
    // Each row's outcome was told before the next row started.
    QCOMPARE(reportedWhenStarting, (QList<int>{0, 0}));
    QCOMPARE(reads.dueDates(2), QStringLiteral("V 2012-01-11 2012-01-11"));
    QCOMPARE(reads.invoice(3, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2011-12-31 VEND_COD 140"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

// The link lost at each statement the second invoice's save sends, in
// turn: that invoice is written whole or not at all and its row says which,
// the others are written, the trigger is active once the run has paid what
// it owes, and the same list run again brings the second invoice to its
// target.
void BatchRunTest::failureAtEachStatementOfAMiddleInvoiceLeavesItWholeOrUntouched()
{
    // The statements one invoice's save sends, learnt from a save that fails at none.
    int perSave = 0;
    {
        auto company = connect();
        const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
        int before = 0;
        BatchRun::run(
            *company, checked, [&](const CheckedChange& c, const QString&) {
                if (c.id == 2)
                    perSave = static_cast<int>(sent.size()) - before;
            },
            [&](int, const CheckedChange& c) {
                if (c.id == 2)
                    before = static_cast<int>(sent.size());
            });
    }
    QVERIFY(perSave >= 4); // S1, the invoice, its ledger, S3
    for (int failing = 0; failing < perSave; ++failing) {
        const QString tag = QStringLiteral("statement %1 of %2").arg(failing + 1).arg(perSave);
        entry = TestEnv::createCompany(dir->filePath(QStringLiteral("fallo%1").arg(failing)), kCompany);
        reads = CompanyReads(TestEnv::databasePath(entry, kCompany), QString(), dir->filePath(QStringLiteral("estado")));
        const QString untouched = reads.dueDates(2) + QLatin1Char(' ') + reads.invoice(2, QStringLiteral("VEND_COD"));
        QString outcome;
        {
            auto company = connect();
            const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
            int seen = -1;
            BatchRun::run(
                *company, checked,
                [&](const CheckedChange& c, const QString& said) {
                    if (c.id == 2)
                        outcome = said;
                },
                [&](int, const CheckedChange& c) {
                    seen = c.id == 2 ? 0 : -1;
                    interfere = [&seen, failing](const QByteArray&) {
                        if (seen >= 0 && seen++ == failing)
                            throw DatabaseError(QStringLiteral("Error reading data from the connection."), 335544726, true);
                    };
                });
            interfere = nullptr;
            company->save().settleBeforeExit();
        }
        const QString now = reads.dueDates(2) + QLatin1Char(' ') + reads.invoice(2, QStringLiteral("VEND_COD"));
        if (outcome == QStringLiteral("escrita"))
            QVERIFY2(now == QStringLiteral("V 2012-01-11 2012-01-11 VEND_COD 2"), qPrintable(tag + QLatin1Char(' ') + now));
        else
            QVERIFY2(outcome.startsWith(QStringLiteral("rechazada: ")) && now == untouched,
                     qPrintable(tag + QLatin1Char(' ') + outcome + QLatin1Char(' ') + now));
        QVERIFY2(reads.dueDates(1) == QStringLiteral("V 2012-01-10 2012-01-10 2012-01-10 2012-01-10"), qPrintable(tag));
        QVERIFY2(reads.invoice(3, QStringLiteral("VEND_COD")) == QStringLiteral("VEND_COD 2"), qPrintable(tag));
        QVERIFY2(reads.triggerInactive() == QStringLiteral("I 0"), qPrintable(tag));
        QVERIFY2(reads.auditRows() == QStringLiteral("N 0"), qPrintable(tag));

        auto again = connect();
        const BatchCheck::Result checked = BatchCheck::run(*again, threeChanges(), false);
        BatchRun::run(*again, checked, [](const CheckedChange&, const QString&) {});
        QVERIFY2(reads.dueDates(2) + QLatin1Char(' ') + reads.invoice(2, QStringLiteral("VEND_COD"))
                     == QStringLiteral("V 2012-01-11 2012-01-11 VEND_COD 2"),
                 qPrintable(tag));
        QVERIFY2(reads.triggerInactive() == QStringLiteral("I 0"), qPrintable(tag));
        QVERIFY2(reads.debts() == 0, qPrintable(tag));
    }
}

// The link is lost for good after the first invoice (every connection cut
// at its first request, new ones too): the second invoice's save is
// refused, the third cannot reconnect, and the run stops there instead of
// waiting out a connection for every row left.
void BatchRunTest::connectionThatCannotBeOpenedAgainStopsTheRun()
{
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay("127.0.0.1", s.port);
    entry.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    std::vector<Change> four = threeChanges();
    four.push_back(change(5, QStringLiteral("FV"), QStringLiteral("103"), QDate(2012, 1, 13)));
    auto company = connect();
    const BatchCheck::Result checked = BatchCheck::run(*company, four, false);
    QVERIFY(checked.refusals.empty());
    QStringList outcomes;
    const BatchRun::Totals totals = BatchRun::run(*company, checked, [&](const CheckedChange& c, const QString& outcome) {
        outcomes << c.invoice() + QLatin1Char(' ') + outcome.left(10);
        if (c.id == 1)
            relay.setRequestGate([](long long) { return false; });
    });
    QVERIFY(totals.connectionLost);
    QCOMPARE(totals.done, 3);
    QCOMPARE(outcomes, (QStringList{QStringLiteral("FV100 escrita"), QStringLiteral("FV101 rechazada:"),
                                    QStringLiteral("FV102 rechazada:")}));
    QCOMPARE(reads.dueDates(2), QStringLiteral("V NULL NULL"));
    QCOMPARE(reads.invoice(3, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 140"));
    QCOMPARE(reads.invoice(5, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE <null>"));
    // Nothing of the refused saves reached the server.
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void BatchRunTest::everyKindOfCompanyTakesTheListAndKnowsItDone_data()
{
    QTest::addColumn<TestEnv::Charset>("charset");
    QTest::addColumn<int>("dialect");
    QTest::newRow("WIN1252") << TestEnv::Charset::Win1252 << 3;
    QTest::newRow("no character set, Windows-1252 bytes") << TestEnv::Charset::None << 3;
    QTest::newRow("UTF8") << TestEnv::Charset::Utf8 << 3;
    QTest::newRow("dialect 1, due dates with a time of day") << TestEnv::Charset::Win1252 << 1;
}

// The salesperson's accented name found whatever the company stores its
// text in, and a due date already at its target known as such, in a
// dialect-1 company too, where it carries a time of day.
void BatchRunTest::everyKindOfCompanyTakesTheListAndKnowsItDone()
{
    QFETCH(TestEnv::Charset, charset);
    QFETCH(int, dialect);
    entry = TestEnv::createCompany(dir->filePath(QStringLiteral("otra")), kCompany, charset, TestEnv::DataSet::Test, true,
                                   false, dialect);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany));
    {
        auto company = connect();
        const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
        QVERIFY(checked.refusals.empty());
        const BatchRun::Totals totals = BatchRun::run(*company, checked, [](const CheckedChange&, const QString&) {});
        QCOMPARE(totals.written, 3);
    }
    // Read as day, month and year, which isql prints alike in both dialects.
    QCOMPARE(reads.value(QStringLiteral("select extract(day from fact_vence) || '/' || extract(month from fact_vence) "
                                        "|| '/' || extract(year from fact_vence) as v from facturas where fact_id = 1;")),
             QStringLiteral("V 10/1/2012"));
    QCOMPARE(reads.invoice(3, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 2"));
    sent.clear();
    auto company = connect();
    const BatchCheck::Result checked = BatchCheck::run(*company, threeChanges(), false);
    QStringList outcomes;
    BatchRun::run(*company, checked, [&](const CheckedChange&, const QString& outcome) { outcomes << outcome; });
    QCOMPARE(outcomes, QStringList(3, QStringLiteral("sin cambios")));
    QVERIFY2(nothingWriting(), sent.join('\n').constData());
}

QTEST_GUILESS_MAIN(BatchRunTest)
#include "BatchRunTest.moc"
