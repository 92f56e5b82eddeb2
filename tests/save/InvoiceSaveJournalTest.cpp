// The save on its own, without the window: its journal, on the disk before
// the switch, the user's alone, never written through a planted link, and
// a save stopped first when it cannot be written.
#include "InvoiceSaveFixture.h"

class InvoiceSaveJournalTest : public InvoiceSaveFixture {
    Q_OBJECT

private slots:
    void historyKeepsEachChangeAndNoPassword();
    void journalIsOnTheDiskBeforeTheSwitch();
    void journalThatCannotBeWrittenStopsTheSaveFirst();
    void journalIsTheUsersAloneWhateverTheUmask_data();
    void journalIsTheUsersAloneWhateverTheUmask();
    void linkPlantedAtTheHistoryIsNotWrittenThrough_data();
    void linkPlantedAtTheHistoryIsNotWrittenThrough();
};

void InvoiceSaveJournalTest::historyKeepsEachChangeAndNoPassword()
{
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    op.invoice->edit();
    op.invoice->fieldByName(QStringLiteral("VEND_COD")).setAsInteger(150);
    op.invoice->post();
    op.run();
    QFile history(SaveJournal(stateFolder()).historyPath());
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(history.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(QStringLiteral("compañía ") + reads.database() + QStringLiteral("; usuario SYSDBA; factura FV100 "
                                                                                          "(id 1); vencimiento 2011-03-05 "
                                                                                          "-> 2012-02-01; vendedor 1 -> 150")),
             qPrintable(lines[0]));
    const QString tag = lines[0].section(QLatin1Char(' '), 2, 3); // "grabación NAME:"
    QVERIFY2(lines[1].contains(tag + QStringLiteral(" grabada; disparador activado")), qPrintable(lines[1]));
    QVERIFY(!text.contains(TestEnv::server().sysdbaPassword));
    QVERIFY(QDir(SaveJournal(stateFolder()).pendingFolder()).isEmpty());
}

// The debt and its history line are on the disk before S1: the file's
// bytes flushed before its name appears, and the folder flushed after the
// rename, so that a power cut cannot lose the name.
void InvoiceSaveJournalTest::journalIsOnTheDiskBeforeTheSwitch()
{
    const SaveJournal journal(stateFolder());
    QStringList flushes;
    DurableFile::setFlushWatcher([&](DurableFile::Flushed what, const std::string& path) {
        const QString p = QString::fromStdString(path);
        if (what == DurableFile::Flushed::File)
            flushes << QStringLiteral("file ") + QFileInfo(p).fileName().section(QLatin1Char('.'), 1);
        else if (QDir(p) == QDir(journal.pendingFolder()))
            flushes << QStringLiteral("pendientes, with %1 named").arg(TestEnv::debtRecords(journal.folder()));
    });
    const auto stop = qScopeGuard([] { DurableFile::setFlushWatcher({}); });
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    QStringList beforeS1;
    op.interfere = [&](const QByteArray& s) {
        if (s == TriggerSwitch::kSwitchOff)
            beforeS1 = flushes;
    };
    op.run();
    // The folders are made first (pendientes itself is flushed by its
    // parent's flush, not counted here); then the history, then the debt.
    const QStringList expected{QStringLiteral("file TXT"), QStringLiteral("file txt.nuevo"),
                               QStringLiteral("pendientes, with 1 named")};
    QCOMPARE(beforeS1.mid(beforeS1.size() - 3), expected);
}

void InvoiceSaveJournalTest::journalThatCannotBeWrittenStopsTheSaveFirst()
{
    // A file where the state folder should be: nothing can be made in it.
    QFile blocker(stateFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    try {
        op.run();
        QFAIL("the save went on without its record");
    } catch (const SaveJournal::NotRecorded& e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("No se grabó nada")), e.what());
    }
    QVERIFY(!op.sent.contains(TriggerSwitch::kSwitchOff));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.logLines().size(), 1);
}

void InvoiceSaveJournalTest::journalIsTheUsersAloneWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("madeBefore"); // the folders an older version made 0755
    QTest::newRow("umask 0000") << 0000 << false;
    QTest::newRow("umask 0022") << 0022 << false;
    QTest::newRow("folders made readable by an older version") << 0022 << true;
}

// The state folder holds company paths, users, invoices and every change.
void InvoiceSaveJournalTest::journalIsTheUsersAloneWhateverTheUmask()
{
    QFETCH(int, mask);
    QFETCH(bool, madeBefore);
    const SaveJournal journal(stateFolder());
    if (madeBefore) {
        QVERIFY(QDir().mkpath(journal.pendingFolder()));
        for (const QString& folder : {journal.folder(), journal.pendingFolder()})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    QStringList debts;
    mode_t debtMode = 0;
    op.interfere = [&](const QByteArray& s) {
        // The debt is on the disk while the unit runs.
        if (!s.startsWith("UPDATE FACTURAS"))
            return;
        debts = QDir(journal.pendingFolder()).entryList(QDir::Files);
        if (debts.size() == 1)
            debtMode = modeOf(QDir(journal.pendingFolder()).filePath(debts[0]));
    };
    {
        const auto restore = qScopeGuard([old = ::umask(static_cast<mode_t>(mask))] { ::umask(old); });
        op.run();
    }
    QCOMPARE(debts.size(), 1);
    QCOMPARE(debtMode, mode_t{0600});
    QCOMPARE(modeOf(journal.folder()), mode_t{0700});
    QCOMPARE(modeOf(journal.pendingFolder()), mode_t{0700});
    QCOMPARE(modeOf(journal.historyPath()), mode_t{0600});
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
}

void InvoiceSaveJournalTest::linkPlantedAtTheHistoryIsNotWrittenThrough_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("a link to another file") << true;
    QTest::newRow("a link to a file not made yet") << false;
}

// Someone who may write in the state folder plants GRABACIONES.TXT as a
// link: the save's history line would go where the link points. It goes
// nowhere, and the save stops before anything is sent, as for any journal
// that cannot be written.
void InvoiceSaveJournalTest::linkPlantedAtTheHistoryIsNotWrittenThrough()
{
    QFETCH(bool, targetThere);
    const SaveJournal journal(stateFolder());
    QVERIFY(QDir().mkpath(journal.folder()));
    const QString target = dir->filePath(QStringLiteral("ajeno.txt"));
    if (targetThere)
        QVERIFY(putFile(target, "ajeno\n"));
    QVERIFY(QFile::link(target, journal.historyPath()));
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    QVERIFY_THROWS_EXCEPTION(SaveJournal::NotRecorded, op.run());
    QVERIFY(!op.sent.contains(TriggerSwitch::kSwitchOff));
    QCOMPARE(QFile::exists(target), targetThere);
    if (targetThere)
        QCOMPARE(fileBytes(target), QByteArray("ajeno\n"));
    QVERIFY(QDir(journal.pendingFolder()).isEmpty());
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceSaveJournalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceSaveJournalTest.moc"
