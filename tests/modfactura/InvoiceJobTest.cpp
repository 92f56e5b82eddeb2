// The tool's one job through the real window against company databases on
// the private server: connecting, looking up an invoice, saving it. Each
// test checks the database afterwards from a second connection.
#include "RecordingPresenter.h"

#include <Application.h>
#include <TerminationSignals.h>
#include <CallWhileWaiting.h>
#include <CharacterSet.h>
#include <ClientDataSet.h>
#include <CompanyReads.h>
#include <DBDateEdit.h>
#include <DBEdit.h>
#include <DBLookupComboBox.h>
#include <DatabaseError.h>
#include <ErrorLog.h>
#include <FbTransaction.h>
#include <InvoiceSave.h>
#include <Field.h>
#include <LaunchArguments.h>
#include <Panel.h>
#include <SaveJournal.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <TestEnv.h>
#include <Tfdm.h>
#include <TfModFactura.h>
#include <Texts.h>
#include <Value.h>
#include <WaitGate.h>

#include <Waits.h>
#include <RttProxy.h>

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTableView>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <utility>
#include <stdexcept>
#include <memory>
#include <thread>

namespace {

// The test's application's waits: the window's connection's.
Waits& programWaits()
{
    return Application::instance()->waits();
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// Looks at the window every 100 ms while a call waits, from the wait gate's
// turns of the loop (timers wait then, as the program's own handlers do),
// until the check says it is done. What it sends the window goes through
// the gate as the operator's input would.
struct Watcher {
    Watcher(std::function<bool()> check)
        : check_(std::move(check)), watch_([this] {
              if (done_ || (since_.isValid() && since_.elapsed() < 100))
                  return;
              since_.start();
              done_ = check_();
          })
    {
    }
    std::function<bool()> check_;
    bool done_ = false;
    QElapsedTimer since_;
    WaitGate::Watch watch_;
};

const QString kCompany = QStringLiteral("EMP");

QString trimmed(const QString& s) { return s.simplified(); }

} // namespace

class InvoiceJobTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Connecting.
    void emptyLoginDoesNothing_data();
    void emptyLoginDoesNothing();
    void wrongPasswordShowsTheClientsText();
    void leavingTheCompanyTwiceReadsTheListThroughTheNewConnection();
    void invoiceOfTheCompanyLeftIsNeverWrittenToAnother();
    void launchedThenTabThroughTheCompanyReachesEverySalesperson();
    void anotherCompanyKeepsTheLoadedInvoice();
    void anotherCompanyListsItsOwnSalespersons();
    void companyCodeThatLeavesTheCompanyFoldersIsRefused_data();
    void companyCodeThatLeavesTheCompanyFoldersIsRefused();

    // Looking up.
    void lookupShowsTheInvoiceReadyToEdit();
    void lookupFindingNothingDropsTheLoadedInvoice_data();
    void lookupFindingNothingDropsTheLoadedInvoice();
    void prefixWithAQuoteIsFound();
    void twoLookupsInARow();
    void lookupBeforeAnyConnection();
    void salespersonBeyondTheFirstPacketShowsByName();
    void invoiceGoneBetweenTheTwoQueries();
    void lookupAfterALostConnectionShowsTheInvoice_data();
    void lookupAfterALostConnectionShowsTheInvoice();
    void saveOnASilentLinkKeepsTheBusyPanelPainted();
    void lookupOnASilentLinkKeepsTheWindowPainting();
    void connectionToAServerThatNeverAnswersKeepsTheWindowPainting();

    // Saving.
    void saveWritesInvoiceAndLedgerWithTheTriggerOff_data();
    void saveWritesInvoiceAndLedgerWithTheTriggerOff();
    void emptiedDueDateIsNullEverywhere();
    void rowChangedByAnotherUser();
    void salespersonDeletedBeforeTheSave();
    void failedSaveWritesNothingAndCanBeRepeated_data();
    void failedSaveWritesNothingAndCanBeRepeated();
    void triggerSwitchesOfAnotherOperatorAreWaitedFor();
    void connectionLostWhileEditing();
    void triggerCannotBeSwitchedOnAgain_data();
    void triggerCannotBeSwitchedOnAgain();
    void ledgerAndTriggerBothRefused();
    void f2AfterAFailedReconnectionConnectsAgain();
    void launchArgumentsConnectionPaysADebt();
    void saveWithoutInvoiceReachesNothing();
    void requiredFieldEmptyStopsBeforeTheDatabase();
    void accentedInvoiceWithCentsSaves();
    void endingSignalDuringASaveWaitsForItsTriggerStep();
    void escGivesUpASaveWaitingOnAWorkingServer();
    void escWhileS3WaitsChangesNothing();
    void debtIsPaidOnceTheServerIsBackWithTheWindowOpen();

    // While a call waits, nothing else of the program runs.
    void closeDuringASaveIsServedAfterIt_data();
    void closeDuringASaveIsServedAfterIt();
    void closeDuringASaveThatFailsWaitsForItsBox();
    void closeDuringALookupWaitEndsOnceItIsOver();
    void closeDuringAConnectionsWaitEndsOnceItIsOver();
    void inputDuringASaveWaitChangesNothing();
    void unitWritesWhatWasConfirmedAtF2_data();
    void unitWritesWhatWasConfirmedAtF2();
    void workOnTheAttachmentOfAWaitingCallIsRefused();
    void errorOfAHandlerDuringAWaitIsLoggedNotShown();

    // Keys while a drop-down is open.
    void f2WithADropDownOpenSavesWhatItHighlights_data();
    void f2WithADropDownOpenSavesWhatItHighlights();
    void enterInTheOpenListTakesTheNameAndMovesOn();

    // Companies of every character set and both dialects, with columns of
    // every type they hold.
    void everyCompanyDoesTheWholeJob_data();
    void everyCompanyDoesTheWholeJob();
    void dialectOneDueDateKeepsItsTimeOfDay_data();
    void dialectOneDueDateKeepsItsTimeOfDay();

private:
    void login(const QString& company = kCompany, const QString& password = QString());
    void connectCompany(const QString& company = kCompany);
    // Connects through the relay, with requests given up after that long.
    void connectThroughRelay(const RttProxy& relay, int requestTimeout);
    void leave(QLineEdit* field);
    void lookUp(const QString& prefix, const QString& number);
    void chooseSalesperson(const QString& name);
    void typeDueDate(const QString& text);
    void save();
    // FV100 loaded with a new due date, the unit's lock waits ended after
    // that many seconds; another operator connects to the same company.
    void editWhileAnotherOperatorConnects(int lockTimeout);
    void connectAsAnotherOperator(SqlConnection& other) const;
    int sent(const QByteArray& startOfStatement) const;
    // Another operator's transaction holds the rows the statement updates,
    // until the test lets it go.
    void holdRows(const QByteArray& update);
    // Runs check at the wait gate's turns once the save's statement that
    // starts so has been sent and waits.
    bool waitingOn(const QByteArray& startOfStatement) const;
    // The window manager's close of the window: from outside, into the
    // queue, as a real one comes.
    void closeAsTheWindowManagerDoes() const;
    // A watcher's check: closes the window once, while a call waits.
    std::function<bool()> closesWhileWaiting(bool& closed) const;

    SqlConnection other_;
    SqlQuery holder_;
    std::unique_ptr<FbTransaction> holding_;
    int refusedAtStart_ = 0;
    int refusalsExpected_ = 0;

    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    QString logPath;
    CompanyReads reads;
    std::unique_ptr<RecordingPresenter> boxes;
    std::unique_ptr<Tfdm> dm;
    std::unique_ptr<TfModFactura> w;
    QByteArrayList statements;
    std::function<void(const QByteArray&)> interfere;
};

void InvoiceJobTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
    // A day/month/year workstation.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    qputenv("VALMORA_REGISTRY", QByteArray("/nonexistent/registry.reg"));
}

void InvoiceJobTest::init()
{
    // A folder of its own for each test: the server may still be letting go
    // of the last test's database (a link cut or silenced by the relay).
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    entry = TestEnv::createCompany(dir->path(), kCompany);
    logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    ErrorLog::setPathForTesting(logPath);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath, dir->filePath(QStringLiteral("estado")));
    SaveJournal::setFolderForTesting(dir->filePath(QStringLiteral("estado")));
    boxes = std::make_unique<RecordingPresenter>();
    dm = std::make_unique<Tfdm>(Application::instance()->waits());
    w = std::make_unique<TfModFactura>(*dm);
    refusedAtStart_ = programWaits().refusedCalls();
    refusalsExpected_ = 0;
    statements.clear();
    interfere = nullptr;
    dm->Valmora->setStatementObserver([this](const QByteArray& s) {
        statements << s;
        if (interfere)
            interfere(s);
    });
    boxes->messages.clear(); // the registry's absence was reported while the window was made
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
}

void InvoiceJobTest::cleanup()
{
    // A call the data layer refused means the program reached the database
    // in the middle of another call.
    QCOMPARE(programWaits().refusedCalls() - refusedAtStart_, refusalsExpected_);
    holding_.reset();
    other_.setConnected(false);
    // What a test's interference captured may be gone with it.
    interfere = nullptr;
    w.reset();
    dm.reset();
    boxes.reset();
    ErrorLog::setPathForTesting({});
    SaveJournal::setFolderForTesting({});
}

void InvoiceJobTest::login(const QString& company, const QString& password)
{
    w->Servidor->clear();
    w->Servidor->addItem(entry);
    w->Servidor->setCurrentIndex(0);
    w->Tusua->setText(TestEnv::server().sysdbaUser);
    w->TClave->setText(password.isNull() ? TestEnv::server().sysdbaPassword : password);
    w->Cia->setText(company);
}

void InvoiceJobTest::leave(QLineEdit* field)
{
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(0); // the exit handler runs from the loop
    QCoreApplication::processEvents();
}

void InvoiceJobTest::connectCompany(const QString& company)
{
    login(company);
    leave(w->Cia);
}

void InvoiceJobTest::connectThroughRelay(const RttProxy& relay, int requestTimeout)
{
    // init() makes the entry anew for each test.
    entry.replace(TestEnv::server().hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QString::number(requestTimeout));
    connectCompany();
}

void InvoiceJobTest::lookUp(const QString& prefix, const QString& number)
{
    w->Pref->setText(prefix);
    w->Numero->setText(number);
    leave(w->Numero);
}

void InvoiceJobTest::chooseSalesperson(const QString& name)
{
    QWidget* editor = w->Vend->editor();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, name);
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
}

void InvoiceJobTest::typeDueDate(const QString& text)
{
    auto* editor = qobject_cast<QLineEdit*>(w->Vence->editor());
    QVERIFY(editor);
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
}

void InvoiceJobTest::save()
{
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_F2);
    QCoreApplication::processEvents();
}

void InvoiceJobTest::editWhileAnotherOperatorConnects(int lockTimeout)
{
    dm->Valmora->params().setValue(QStringLiteral("LockTimeout"), QString::number(lockTimeout));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
}

void InvoiceJobTest::connectAsAnotherOperator(SqlConnection& other) const
{
    other.params() = dm->Valmora->params();
    other.setConnected(true);
}

void InvoiceJobTest::holdRows(const QByteArray& update)
{
    connectAsAnotherOperator(other_);
    holder_.setSqlConnection(&other_);
    holding_ = std::make_unique<FbTransaction>(other_.attachment());
    holder_.execute({}, update, holding_.get());
}

bool InvoiceJobTest::waitingOn(const QByteArray& startOfStatement) const
{
    return programWaits().waiting() && sent(startOfStatement) > 0;
}

void InvoiceJobTest::closeAsTheWindowManagerDoes() const
{
    QCoreApplication::postEvent(w->windowHandle(), new QCloseEvent);
}

std::function<bool()> InvoiceJobTest::closesWhileWaiting(bool& closed) const
{
    return [this, &closed] {
        if (!programWaits().waiting())
            return false;
        closeAsTheWindowManagerDoes();
        closed = true;
        return true;
    };
}

int InvoiceJobTest::sent(const QByteArray& startOfStatement) const
{
    int n = 0;
    for (const QByteArray& s : statements)
        n += s.startsWith(startOfStatement) ? 1 : 0;
    return n;
}

// ---- connecting -----------------------------------------------------------

// An invoice is loaded when the operator types another company, whose
// connection fails (its database is not there yet); the database appears
// with the same rows, as a copy would. The invoice still shows, but F2
// writes it nowhere: it is written only where it was read from.
void InvoiceJobTest::invoiceOfTheCompanyLeftIsNeverWrittenToAnother()
{
    editWhileAnotherOperatorConnects(5);
    w->Cia->setText(QStringLiteral("OTRA"));
    leave(w->Cia);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!dm->Valmora->connected());
    TestEnv::createCompany(dir->path(), QStringLiteral("OTRA"));
    const CompanyReads other(TestEnv::databasePath(entry, QStringLiteral("OTRA")));
    save();
    QCOMPARE(boxes->errorBoxes.size(), 2);
    QCOMPARE(boxes->errorBoxes[1], QStringLiteral("La factura FV100 se leyó de otra compañía: no se grabó nada. "
                                                  "Búsquela de nuevo en la compañía conectada."));
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 0);
    QCOMPARE(other.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
    QVERIFY(w->isVisible());
}

void InvoiceJobTest::emptyLoginDoesNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("company") << "Cia";
    QTest::newRow("user") << "Tusua";
    QTest::newRow("password") << "TClave";
}

void InvoiceJobTest::emptyLoginDoesNothing()
{
    QFETCH(QString, field);
    connectCompany();
    QVERIFY(dm->Valmora->connected());
    const QString database = dm->Valmora->params().value(QStringLiteral("Database"));
    const qsizetype before = statements.size();
    login(QStringLiteral("OTRA"));
    w->findChild<QLineEdit*>(field)->clear();
    leave(w->Cia);
    QVERIFY(dm->Valmora->connected());
    QCOMPARE(dm->Valmora->params().value(QStringLiteral("Database")), database);
    QCOMPARE(statements.size(), before);
    QVERIFY(!w->Panel5->isVisible());
    QVERIFY(boxes->errorBoxes.isEmpty());
}

void InvoiceJobTest::wrongPasswordShowsTheClientsText()
{
    const bool buttonBefore = w->SpeedButton3->isEnabled();
    login(kCompany, QStringLiteral("no-es-la-clave"));
    leave(w->Cia);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("user name and password are not defined")),
             qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!w->Panel5->isVisible()); // the tool waits for the operator again
    QCOMPARE(w->SpeedButton3->isEnabled(), buttonBefore);
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(!QFile::exists(logPath));
    QVERIFY(!w->CVendedor->active());
}

void InvoiceJobTest::leavingTheCompanyTwiceReadsTheListThroughTheNewConnection()
{
    connectCompany();
    QVERIFY(dm->Valmora->connected());
    QVERIFY(w->CVendedor->active());
    QVERIFY(!w->SpeedButton3->isEnabled());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(w->CVendedor->packetRecords(), 100);
    // After a connection the list holds one password line, as typed.
    int passwordLines = 0;
    for (const QString& line : dm->Valmora->params().lines())
        passwordLines += line.startsWith(QStringLiteral("password="), Qt::CaseInsensitive) ? 1 : 0;
    QCOMPARE(passwordLines, 1);
    QVERIFY(dm->Valmora->params().lines().contains(QStringLiteral("password=") + TestEnv::server().sysdbaPassword));

    reads.sql(QStringLiteral("update VENDEDORES set VEND_NOMBRE = 'Cambiado' where VEND_COD = 1; commit;"));
    leave(w->Cia);
    QVERIFY(dm->Valmora->connected());
    // The list was read again through the new connection, and its further
    // packets still come.
    QCOMPARE(sent("SELECT * FROM VENDEDORES"), 2);
    QCOMPARE(w->CVendedor->fieldByName(QStringLiteral("VEND_NOMBRE")).asString(), QStringLiteral("Cambiado"));
    QVERIFY(w->CVendedor->fetchMore());
    QCOMPARE(w->CVendedor->recordCount(), 156); // the active ones
    QVERIFY(boxes->errorBoxes.isEmpty());
}

void InvoiceJobTest::launchedThenTabThroughTheCompanyReachesEverySalesperson()
{
    // Launched with the four arguments (a first connection), then Tab out
    // of Compañía as the README tells (a second one).
    const TestEnv::Server s = TestEnv::server();
    w.reset();
    w = std::make_unique<TfModFactura>(
        *dm, LaunchArguments(std::vector<std::string>{"modfactura", entry.toStdString(), s.sysdbaUser.toStdString(),
                                                      s.sysdbaPassword.toStdString(), kCompany.toStdString()}));
    QVERIFY(dm->Valmora->connected());
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->Cia->setFocus();
    QTRY_VERIFY(w->Cia->hasFocus());
    QTest::keyClick(w->Cia, Qt::Key_Tab);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(sent("SELECT * FROM VENDEDORES"), 2);

    // FV 102's salesperson, 140, lies beyond the first packet of 100.
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 140"));
    chooseSalesperson(QStringLiteral("Vendedor 155"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 155"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('\n'))));
    QCOMPARE(reads.invoice(3, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 155"));
}

void InvoiceJobTest::anotherCompanyKeepsTheLoadedInvoice()
{
    TestEnv::createCompany(dir->path(), QStringLiteral("DOS"));
    TestEnv::isql(TestEnv::databasePath(entry, QStringLiteral("DOS")),
                  QStringLiteral("update FACTURAS set FACT_NOMCLIENTE = 'Segunda compañía' where FACT_ID = 1; commit;"));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QVERIFY(w->SpeedButton3->isEnabled());
    w->Cia->setText(QStringLiteral("DOS"));
    leave(w->Cia);
    QVERIFY(dm->Valmora->params().value(QStringLiteral("Database")).endsWith(QStringLiteral("/datos/DOS/valmora.fdb")));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Comercial Andina S.A."));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(!w->SpeedButton3->isEnabled());
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Segunda compañía"));
}

void InvoiceJobTest::anotherCompanyListsItsOwnSalespersons()
{
    // The second company gives the names to other codes: a list kept from
    // the first would write the first company's code for the name chosen.
    TestEnv::createCompany(dir->path(), QStringLiteral("DOS"));
    TestEnv::isql(TestEnv::databasePath(entry, QStringLiteral("DOS")),
                  QStringLiteral("update VENDEDORES set VEND_NOMBRE = 'Beatriz Dos' where VEND_COD = 1;"
                                 "update VENDEDORES set VEND_NOMBRE = 'Vendedor 150' where VEND_COD = 10;"
                                 "update VENDEDORES set VEND_NOMBRE = 'Vendedor 010' where VEND_COD = 150; commit;"));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Andrés Peñalosa"));

    w->Cia->setText(QStringLiteral("DOS"));
    leave(w->Cia);
    QCOMPARE(w->CVendedor->fieldByName(QStringLiteral("VEND_NOMBRE")).asString(), QStringLiteral("Beatriz Dos"));
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Beatriz Dos"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('\n'))));
    QCOMPARE(CompanyReads(TestEnv::databasePath(entry, QStringLiteral("DOS")))
                 .invoice(1, QStringLiteral("VEND_COD")),
             QStringLiteral("VEND_COD 10"));
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 1"));
}

void InvoiceJobTest::companyCodeThatLeavesTheCompanyFoldersIsRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("parent") << "../x";
    QTest::newRow("subfolder") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("drive") << "c:x";
    QTest::newRow("dot") << ".";
    QTest::newRow("dotdot") << "..";
}

void InvoiceJobTest::companyCodeThatLeavesTheCompanyFoldersIsRefused()
{
    QFETCH(QString, code);
    login(code);
    leave(w->Cia);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].startsWith(QStringLiteral("El código de compañía")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(statements.isEmpty());
    QVERIFY(!w->Panel5->isVisible());
}

// ---- looking up -----------------------------------------------------------

void InvoiceJobTest::lookupShowsTheInvoiceReadyToEdit()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->Nit->text(), QStringLiteral("800123456-7"));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Comercial Andina S.A."));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Andrés Peñalosa"));
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("5/3/2011"));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(w->SpeedButton3->isEnabled());
    QCOMPARE(w->IdFactura, 1);
    QVERIFY(!w->CBorrar->active());
    QVERIFY(w->Nit->hasFocus()); // Enter in the number moved on
}

void InvoiceJobTest::lookupFindingNothingDropsTheLoadedInvoice_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");
    QTest::newRow("no such invoice") << "FV" << "555";
    QTest::newRow("blank after prefix") << "FV " << "100x";
    QTest::newRow("or always true") << "' or '1'='1" << "100";
    QTest::newRow("second statement") << "x'; delete from FACTURAS; --" << "100";
    QTest::newRow("longer than the column") << "FVFVFVFVFV" << "100";
    QTest::newRow("number longer than its column") << "FV" << "1000000";
    QTest::newRow("a character the column's set lacks") << QStringLiteral("FΩ") << "100";
    QTest::newRow("a number the column's set cannot hold") << "FV" << QStringLiteral("１００");
}

void InvoiceJobTest::lookupFindingNothingDropsTheLoadedInvoice()
{
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("101"));
    QCOMPARE(w->IdFactura, 2);
    typeDueDate(QStringLiteral("1/1/2030"));
    const QString before = reads.invoice(2, QStringLiteral("FACT_VENCE, VEND_COD"));

    // Another number typed, F2 before leaving the field: the invoice on the
    // screen is not the one loaded, so nothing is saved.
    w->Pref->setText(prefix);
    w->Numero->setText(number);
    w->Numero->setFocus();
    QTRY_VERIFY(w->Numero->hasFocus());
    save();
    QVERIFY(w->isVisible());
    QVERIFY(!w->SpeedButton3->isEnabled());

    // Its lookup finds nothing, says nothing and drops the invoice.
    leave(w->Numero);
    QVERIFY(boxes->errorBoxes.isEmpty());
    QVERIFY(boxes->messages.isEmpty());
    QCOMPARE(w->IdFactura, 0);
    QVERIFY(!w->CFactura->active());
    QCOMPARE(w->Nit->text(), QString());
    QCOMPARE(w->NomTerc->text(), QString());
    QCOMPARE(w->Vend->text(), QString());
    QCOMPARE(w->Vence->text(), QString());
    QVERIFY(!w->SpeedButton3->isEnabled());

    // F2 now writes nothing at all.
    save();
    QVERIFY(boxes->errorBoxes.isEmpty());
    QVERIFY(w->isVisible());
    QCOMPARE(sent("alter trigger"), 0);
    QCOMPARE(sent("UPDATE FACTURAS"), 0);
    QCOMPARE(reads.invoice(2, QStringLiteral("FACT_VENCE, VEND_COD")), before);
    QCOMPARE(reads.value(QStringLiteral("select count(*) as n from FACTURAS;")), QStringLiteral("N 8"));
}

void InvoiceJobTest::prefixWithAQuoteIsFound()
{
    connectCompany();
    lookUp(QStringLiteral("O'K"), QStringLiteral("7"));
    QCOMPARE(w->IdFactura, 4);
    QCOMPARE(w->NomTerc->text(), QStringLiteral("O'Brien & Cía."));
}

void InvoiceJobTest::twoLookupsInARow()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/1/2030"));
    lookUp(QStringLiteral("FC"), QStringLiteral("100"));
    QCOMPARE(w->IdFactura, 6);
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("4/4/2011"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
}

void InvoiceJobTest::lookupBeforeAnyConnection()
{
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(boxes->errorBoxes, QStringList{QStringLiteral("No hay conexión con la base de datos.")});
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(statements.isEmpty());
    QVERIFY(!w->CFactura->active());
}

void InvoiceJobTest::salespersonBeyondTheFirstPacketShowsByName()
{
    connectCompany();
    QCOMPARE(w->CVendedor->recordCount(), 100);
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 140"));
}

// The connection is lost while the operator looks at an invoice: the
// server restarted (the old link is closed) or the link went silent. The
// next lookup connects again, once, with the same parameters, and shows the
// invoice asked for with no message; the salesperson list is read again
// through the new connection, so a salesperson beyond its first packet
// still shows by name.
void InvoiceJobTest::lookupAfterALostConnectionShowsTheInvoice_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("the server restarted") << false;
    QTest::newRow("the link went silent") << true;
}

void InvoiceJobTest::lookupAfterALostConnectionShowsTheInvoice()
{
    QFETCH(bool, silent);
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->IdFactura, 1);
    const long long connections = relay.connections();
    if (silent)
        QCOMPARE(relay.silenceNow(), 1LL);
    else
        relay.cutAfterRoundTrip(relay.roundTrips());
    QElapsedTimer answered;
    answered.start();
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QVERIFY2(answered.elapsed() < (kRequestTimeout + 3) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->messages.isEmpty());
    // The reconnection; on a silent link, first the question that found the
    // old attachment idle on the server.
    QCOMPARE(relay.connections(), connections + (silent ? 2 : 1));
    QCOMPARE(w->IdFactura, 3);
    QCOMPARE(w->Nit->text(), QStringLiteral("79888777"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 140"));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(w->SpeedButton3->isEnabled());
    relay.endSilenced();
}

// The link goes silent after S1: while the save waits for the unit's
// answer, the busy panel stays up and the window goes on painting; the
// request is given up after its timeout, the trigger is switched on again
// through a new connection and the operator reads that nothing was written.
void InvoiceJobTest::saveOnASilentLinkKeepsTheBusyPanelPainted()
{
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    interfere = [&](const QByteArray& sql) {
        if (sql == TriggerSwitch::kSwitchOff)
            relay.silenceAfterRoundTrip(relay.roundTrips() + 1);
    };
    PaintCounter paints(w->Panel5);
    // The panel tells of the wait; Esc, with no server to hear it, neither
    // stops the save nor closes the window.
    QString waitingCaption;
    const Watcher watcher([&] {
        if (!programWaits().waiting() || !w->Panel5->caption().contains(QStringLiteral("Esperando respuesta del servidor (")))
            return false;
        waitingCaption = w->Panel5->caption();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
        return true;
    });
    bool panelPaintedWhileWaiting = false;
    QElapsedTimer answered;
    QElapsedTimer sinceUpdate;
    const Watcher painter([&] {
        if (answered.elapsed() < kRequestTimeout * 500)
            return false;
        if (!sinceUpdate.isValid()) {
            paints.count = 0;
            w->Panel5->update();
            sinceUpdate.start();
            return false;
        }
        if (sinceUpdate.elapsed() < 200)
            return false;
        panelPaintedWhileWaiting = programWaits().waiting() && w->Panel5->isVisible() && paints.count > 0;
        return true;
    });
    answered.start();
    save();
    QVERIFY2(answered.elapsed() < (2 * kRequestTimeout + 3) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY(panelPaintedWhileWaiting);
    QVERIFY2(waitingCaption.startsWith(QStringLiteral("Actualizando factura. Espere un momento...\n")),
             qPrintable(waitingCaption));
    QVERIFY(w->isVisible());
    QCOMPARE(relay.silences(), 1LL);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QVERIFY(!w->Panel5->isVisible());
    relay.endSilenced();
}

// The link goes silent before a lookup: once it has waited a moment the
// lookup shows its busy panel and the window goes on painting; Esc does not
// give it up nor close the window. The watch gives the request up, the
// connection is made again and the invoice shows; the panel goes.
void InvoiceJobTest::lookupOnASilentLinkKeepsTheWindowPainting()
{
    constexpr int kRequestTimeout = 3;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->IdFactura, 1);
    QVERIFY(!w->Panel5->isVisible());
    const long long connections = relay.connections();
    QCOMPARE(relay.silenceNow(), 1LL);
    PaintCounter paints(w->Panel5);
    QString caption;
    int paintsWhileWaiting = -1;
    const Watcher watcher([&] {
        if (!programWaits().waiting() || !w->Panel5->isVisible())
            return false;
        if (caption.isEmpty()) {
            caption = w->Panel5->caption();
            paints.count = 0;
            w->Panel5->update();
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
            return false;
        }
        paintsWhileWaiting = paints.count;
        return true;
    });
    QElapsedTimer answered;
    answered.start();
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QVERIFY2(answered.elapsed() < (kRequestTimeout + 4) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(caption.startsWith(QStringLiteral("Buscando la factura. Espere un momento...")), qPrintable(caption));
    QVERIFY(paintsWhileWaiting > 0);
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(relay.connections(), connections + 2); // the question that found it idle, then the reconnection
    QCOMPARE(w->IdFactura, 3);
    QCOMPARE(w->Nit->text(), QStringLiteral("79888777"));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(w->SpeedButton3->isEnabled());
    relay.endSilenced();
}

// The server accepts the connection and never answers: the attach waits
// for its bound with the window painting, the busy panel counting the
// seconds, and the operator's keys dropped; then the error, and the window
// waits for the operator again.
void InvoiceJobTest::connectionToAServerThatNeverAnswersKeepsTheWindowPainting()
{
    constexpr int kRequestTimeout = 3;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    relay.silenceAfterRoundTrip(0); // the attach's first request, and every one after it
    entry.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QString::number(kRequestTimeout));
    dm->Valmora->params().setValue(QStringLiteral("ConnectTimeout"), QString::number(kRequestTimeout));
    PaintCounter paints(w->Panel5);
    QString caption;
    QString line;
    int paintsWhileWaiting = -1;
    const Watcher watcher([&] {
        if (!programWaits().waiting() || !w->Panel5->isVisible())
            return false;
        if (caption.isEmpty()) {
            caption = w->Panel5->caption();
            paints.count = 0;
            w->Panel5->update();
            return false;
        }
        if (!w->Panel5->caption().contains(QStringLiteral("Esperando respuesta del servidor (")))
            return false;
        line = w->Panel5->caption();
        paintsWhileWaiting = paints.count;
        return true;
    });
    login();
    QElapsedTimer answered;
    answered.start();
    leave(w->Cia);
    QVERIFY2(answered.elapsed() < (kRequestTimeout + 4) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(answered.elapsed() >= kRequestTimeout * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(caption.startsWith(QStringLiteral("Conectando a la base de datos EMP ...")), qPrintable(caption));
    QVERIFY2(line.contains(QStringLiteral("Esperando respuesta del servidor (")), qPrintable(line));
    QVERIFY(paintsWhileWaiting > 0);
    QCOMPARE(relay.silences(), 1LL);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(
                 QStringLiteral("La base de datos no respondió en %1 segundos al conectar: se abandonó la conexión.")
                     .arg(kRequestTimeout)),
             qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!w->Panel5->isVisible());
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(!programWaits().waiting());
    relay.endSilenced();
}

void InvoiceJobTest::invoiceGoneBetweenTheTwoQueries()
{
    connectCompany();
    interfere = [this](const QByteArray& s) {
        if (s.startsWith("SELECT * FROM FACTURAS"))
            reads.sql(QStringLiteral("delete from FACTURAS where FACT_ID = 1; commit;"));
    };
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(boxes->messages, QStringList{QStringLiteral("No se encontró la factura de venta FV100")});
    QVERIFY(!w->isVisible());
}

// ---- saving ---------------------------------------------------------------

void InvoiceJobTest::saveWritesInvoiceAndLedgerWithTheTriggerOff_data()
{
    QTest::addColumn<QString>("dueDate");   // typed, empty: left alone
    QTest::addColumn<QString>("salesperson"); // typed, empty: left alone
    QTest::addColumn<QString>("expectedDue");
    QTest::addColumn<QString>("expectedSalesperson");
    QTest::addColumn<int>("invoiceUpdates");
    QTest::newRow("both") << "5/3/2012" << "Vendedor 150" << "2012-03-05" << "150" << 1;
    QTest::newRow("salesperson only") << "" << "Vendedor 150" << "2011-03-05" << "150" << 1;
    QTest::newRow("nothing") << "" << "" << "2011-03-05" << "1" << 0;
    // A day/month/year workstation: 5 March, not 3 May.
    QTest::newRow("day before month") << "05/03/2011" << "Mar" << "2011-03-05" << "2" << 1;
}

void InvoiceJobTest::saveWritesInvoiceAndLedgerWithTheTriggerOff()
{
    QFETCH(QString, dueDate);
    QFETCH(QString, salesperson);
    QFETCH(QString, expectedDue);
    QFETCH(QString, expectedSalesperson);
    QFETCH(int, invoiceUpdates);
    reads.sql(QStringLiteral("update MOVIMIENTO_CLIENTES set mvcl_vence = '2000-01-01' where mvcl_idref = 1; commit;"));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    if (!salesperson.isEmpty())
        chooseSalesperson(salesperson);
    if (!dueDate.isEmpty())
        typeDueDate(dueDate);
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(!w->isVisible()); // the program ends
    QCOMPARE(sent("UPDATE FACTURAS"), invoiceUpdates);
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE %1 VEND_COD %2").arg(expectedDue, expectedSalesperson));
    // Every movement of the invoice follows its due date, and no other one.
    QCOMPARE(reads.ledger(1), QStringLiteral("V %1 %1 %1").arg(expectedDue));
    QCOMPARE(reads.value(QStringLiteral("select mvcl_vence from MOVIMIENTO_CLIENTES where mvcl_id = 4;")),
             QStringLiteral("MVCL_VENCE 2000-01-01"));
    QCOMPARE(reads.ledger(3), QStringLiteral("V 2011-12-31"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0")); // the trigger did not fire
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobTest::emptiedDueDateIsNullEverywhere()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QString());
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(reads.invoice(1, QStringLiteral("coalesce(FACT_VENCE, 'NULL') as v")),
             QStringLiteral("V NULL"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V NULL NULL NULL"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobTest::rowChangedByAnotherUser()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    reads.sql(QStringLiteral("update FACTURAS set FACT_TOTAL = FACT_TOTAL + 1 where FACT_ID = 1; commit;"));
    typeDueDate(QStringLiteral("1/2/2012"));
    save();
    QCOMPARE(boxes->errorDialogs, QStringList{QStringLiteral("Record not found or changed by another user")});
    QCOMPARE(boxes->beeps, 1);
    const QStringList log = reads.logLines();
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].endsWith(QStringLiteral(",Record not found or changed by another user")));
    QVERIFY(boxes->errorBoxes.isEmpty());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible()); // the change is lost and the program ends
}

void InvoiceJobTest::endingSignalDuringASaveWaitsForItsTriggerStep()
{
    // The session ends while the save is between its two switches, and the
    // loop turns there (as it does while a request waits on its link): the
    // window stays until the trigger is on again, then closes.
    TerminationSignals ending;
    bool signalled = false;
    connect(&ending, &TerminationSignals::received, w.get(), &TfModFactura::requestClose);
    connect(&ending, &TerminationSignals::received, this, [&signalled] { signalled = true; });
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    bool openWhenSwitchedOn = false;
    interfere = [&](const QByteArray& s) {
        if (s.startsWith("UPDATE FACTURAS")) {
            ::raise(SIGTERM);
            QTRY_VERIFY(signalled);
        }
        if (s == TriggerSwitch::kSwitchOn)
            openWhenSwitchedOn = w->isVisible();
    };
    save();
    QVERIFY2(openWhenSwitchedOn, "the window closed before the trigger was switched on again");
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QTRY_VERIFY(!w->isVisible());
}

// Another attachment holds the invoice's ledger rows, so the save's ledger
// update waits on a working server. Esc gives the wait up: the unit rolls
// back, the trigger goes back on, no debt stays, and the operator reads
// that nothing was written, with the window up to save again.
void InvoiceJobTest::escGivesUpASaveWaitingOnAWorkingServer()
{
    editWhileAnotherOperatorConnects(60);
    SqlConnection other;
    connectAsAnotherOperator(other);
    SqlQuery holder;
    holder.setSqlConnection(&other);
    auto holding = std::make_unique<FbTransaction>(other.attachment());
    holder.execute({}, "update MOVIMIENTO_CLIENTES set mvcl_vence = mvcl_vence where mvcl_tiporef = 31 and mvcl_idref = 1",
                   holding.get());
    QString caption;
    QElapsedTimer sinceSave;
    const Watcher watcher([&] {
        // Not past a bound: the rows are let go, and the save writes.
        if (sinceSave.isValid() && sinceSave.elapsed() > 30000) {
            holding->rollback();
            return true;
        }
        // The operator presses Esc once the panel offers it.
        if (!programWaits().waiting() || sent("update MOVIMIENTO_CLIENTES") == 0
            || !w->Panel5->caption().endsWith(QStringLiteral("Esc: dejar de esperar.")))
            return false;
        caption = w->Panel5->caption();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
        return true;
    });
    sinceSave.start();
    save();
    QVERIFY2(sinceSave.elapsed() < 30000, qPrintable(QString::number(sinceSave.elapsed())));
    QVERIFY2(caption.contains(QStringLiteral("\nEl servidor sigue trabajando (")), qPrintable(caption));
    QVERIFY2(caption.endsWith(QStringLiteral("s). Esc: dejar de esperar.")), qPrintable(caption));
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(boxes->errorDialogs.isEmpty());
    holding->rollback();
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2011-03-05 VEND_COD 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    // Esc gave up the wait, not the job: the window waits with the
    // operator's values, and F2 saves them.
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    save();
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
}

// The server goes down while the save's unit waits on an invoice row
// another operator holds: every link is closed and no connection gets
// through (the relay stands for the server: the private server is every
// test's), so the unit fails and so does S3's new connection. The operator
// reads that the trigger may be off and that nothing was written, and
// leaves the window open. The server is back a few seconds later: with no
// key pressed, the program tries S3 again on its own, logs the failed
// attempt once, and within a minute the trigger is on, the debt gone, and
// the status line says so. No box for any of it.
void InvoiceJobTest::debtIsPaidOnceTheServerIsBackWithTheWindowOpen()
{
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, 2);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    // The other operator reaches the server itself, not through the relay.
    other_.params() = dm->Valmora->params();
    other_.params().setValue(QStringLiteral("Database"), reads.database());
    other_.setConnected(true);
    holder_.setSqlConnection(&other_);
    holding_ = std::make_unique<FbTransaction>(other_.attachment());
    holder_.execute({}, "update FACTURAS set fact_vence = fact_vence where fact_id = 1", holding_.get());

    std::atomic<bool> down = false;
    relay.setRequestGate([&down](long long) { return !down.load(); });
    const Watcher restart([&] {
        if (!waitingOn("UPDATE FACTURAS"))
            return false;
        down = true; // the next request of any link, the watch's question included, finds it gone
        return true;
    });
    save();
    QVERIFY(down);
    QVERIFY(w->isVisible());
    QCOMPARE(boxes->errorDialogs.size(), 1);
    QVERIFY2(boxes->errorDialogs[0].startsWith(QStringLiteral("El disparador FACTURAS_AU puede haber quedado inactivo")),
             qPrintable(boxes->errorDialogs[0]));
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    holding_->rollback();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.debts(), 1);
    const qsizetype logged = reads.logLines().size();
    const qsizetype shown = boxes->shown.size();
    QVERIFY(w->Estado->text().isEmpty());

    // Down past the first attempt, a few seconds after the save.
    QElapsedTimer back;
    back.start();
    QTest::qWait(4500);
    down = false;
    QTRY_VERIFY_WITH_TIMEOUT(reads.triggerInactive() == QStringLiteral("I 0"), 60000);
    QVERIFY2(back.elapsed() < 60000, qPrintable(QString::number(back.elapsed())));
    QCOMPARE(reads.debts(), 0);
    QTRY_COMPARE(w->Estado->text(), QStringLiteral("El disparador FACTURAS_AU está activo de nuevo."));
    QVERIFY(w->Estado->isVisible());
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(boxes->shown.size(), shown);
    const QStringList log = reads.logLines().mid(logged);
    QCOMPARE(log.size(), 2);
    QVERIFY2(log[0].contains(QStringLiteral(",No se pudo activar de nuevo el disparador FACTURAS_AU; el programa lo "
                                            "seguirá intentando mientras esté abierto")),
             qPrintable(log[0]));
    QVERIFY2(log[1].contains(QStringLiteral(",Disparador FACTURAS_AU activado en un nuevo intento")), qPrintable(log[1]));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    // Paid: no more attempts, and the operator's values wait for F2, which
    // clears the line.
    const int switchesOn = sent(TriggerSwitch::kSwitchOn);
    QTest::qWait(4000);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), switchesOn);
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    save();
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

// ---- while a call waits -----------------------------------------------------

const QByteArray kHoldInvoice = "update FACTURAS set fact_vence = fact_vence where fact_id = 1";
const QByteArray kHoldLedger =
    "update MOVIMIENTO_CLIENTES set mvcl_vence = mvcl_vence where mvcl_tiporef = 31 and mvcl_idref = 1";

void InvoiceJobTest::closeDuringASaveIsServedAfterIt_data()
{
    QTest::addColumn<int>("roundTrip");
    QTest::addColumn<QByteArray>("held");
    // Over a slow link every call of the save waits, and the close comes
    // during its k-th round trip: S1 first, then the unit's statements and
    // its commit, S3 last.
    for (int k = 1; k <= 7; ++k)
        QTest::newRow(qPrintable(QStringLiteral("round trip %1").arg(k))) << k << QByteArray();
    QTest::newRow("invoice row held") << 0 << kHoldInvoice;
    QTest::newRow("ledger row held") << 0 << kHoldLedger;
}

// The window manager's close while a save waits: the save runs to its end,
// S3 follows, and only then does the window close. The invoice and its
// ledger agree, the trigger did not run and is on, no debt stays.
void InvoiceJobTest::closeDuringASaveIsServedAfterIt()
{
    QFETCH(int, roundTrip);
    QFETCH(QByteArray, held);
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(40));
    QString caption;
    std::optional<Watcher> watcher;
    QElapsedTimer sinceSave;
    if (held.isEmpty()) {
        connectThroughRelay(relay, 5);
        lookUp(QStringLiteral("FV"), QStringLiteral("100"));
        typeDueDate(QStringLiteral("1/2/2012"));
        const long long before = relay.roundTrips();
        relay.setRequestGate([this, before, roundTrip](long long soFar) {
            if (soFar == before + roundTrip - 1)
                closeAsTheWindowManagerDoes();
            return true;
        });
    } else {
        editWhileAnotherOperatorConnects(60);
        holdRows(held);
        const QByteArray waitsOn = held == kHoldInvoice ? QByteArray("UPDATE FACTURAS") : QByteArray("update MOVIMIENTO");
        watcher.emplace([&, waitsOn] {
            if (!waitingOn(waitsOn))
                return false;
            if (caption.isNull()) {
                closeAsTheWindowManagerDoes();
                caption = QStringLiteral("");
                return false;
            }
            // The operator reads that the program will close when the save
            // has ended; then the rows are let go.
            caption = w->Panel5->caption();
            if (!caption.contains(Texts::closesAfterTheStep(true)) && sinceSave.elapsed() < 10000)
                return false;
            holding_->rollback();
            return true;
        });
    }
    sinceSave.start();
    save();
    QTRY_VERIFY(!w->isVisible());
    if (!held.isEmpty())
        QVERIFY2(caption.endsWith(QStringLiteral("\n") + Texts::closesAfterTheStep(true)), qPrintable(caption));
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 1);
}

// The window manager's close while a save waits on a row another operator
// holds past the lock timeout: the operator reads that nothing was written,
// and the window closes once that box is answered, not while it is up.
void InvoiceJobTest::closeDuringASaveThatFailsWaitsForItsBox()
{
    editWhileAnotherOperatorConnects(2);
    holdRows(kHoldLedger);
    bool closed = false;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        closeAsTheWindowManagerDoes();
        closed = true;
        return true;
    });
    bool openWhileTheBoxWasUp = false;
    boxes->onErrorBox = [&] {
        // A real box turns the loop until the operator answers it.
        QTest::qWait(200);
        openWhileTheBoxWasUp = w->isVisible();
    };
    save();
    QVERIFY(closed);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(openWhileTheBoxWasUp);
    QTRY_VERIFY(!w->isVisible());
    holding_->rollback();
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

// The window manager's close while a lookup waits on a silent link: the
// lookup ends (the watch gives the link up, the connection is made again),
// then the window closes. Nothing is written.
void InvoiceJobTest::closeDuringALookupWaitEndsOnceItIsOver()
{
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(relay.silenceNow(), 1LL);
    bool closedWhileWaiting = false;
    const Watcher watcher(closesWhileWaiting(closedWhileWaiting));
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QVERIFY(closedWhileWaiting);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 0);
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    relay.endSilenced();
}

// The same for the attach to a server that accepts and never answers: the
// close held while it waits is served once its error is out.
void InvoiceJobTest::closeDuringAConnectionsWaitEndsOnceItIsOver()
{
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    relay.silenceAfterRoundTrip(0);
    entry.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QString::number(kRequestTimeout));
    dm->Valmora->params().setValue(QStringLiteral("ConnectTimeout"), QString::number(kRequestTimeout));
    bool closedWhileWaiting = false;
    const Watcher watcher(closesWhileWaiting(closedWhileWaiting));
    login();
    leave(w->Cia);
    QVERIFY(closedWhileWaiting);
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!dm->Valmora->connected());
    relay.endSilenced();
}

// Keys and clicks while a save waits on a held ledger row, before the
// server has been asked whether it works: none reaches the window. The save
// is written once, with one S1 and one S3, and the fields keep what they
// showed.
void InvoiceJobTest::inputDuringASaveWaitChangesNothing()
{
    editWhileAnotherOperatorConnects(60);
    holdRows(kHoldLedger);
    const QString pref = w->Pref->text();
    const QString numero = w->Numero->text();
    const QString due = qobject_cast<QLineEdit*>(w->Vence->editor())->text();
    bool pressed = false;
    QStringList shownAfter;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        if (!pressed) {
            QWidget* focused = w->focusWidget() ? w->focusWidget() : w.get();
            for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_F2, Qt::Key_Escape})
                QTest::keyClick(focused, key);
            QTest::mouseClick(w->SpeedButton3, Qt::LeftButton);
            QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
            pressed = true;
            return false;
        }
        shownAfter = {w->Pref->text(), w->Numero->text(), qobject_cast<QLineEdit*>(w->Vence->editor())->text(),
                      w->isVisible() ? QStringLiteral("open") : QStringLiteral("closed")};
        holding_->rollback();
        return true;
    });
    save();
    QVERIFY(pressed);
    QCOMPARE(shownAfter, (QStringList{pref, numero, due, QStringLiteral("open")}));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->messages.isEmpty());
    QVERIFY(boxes->errorDialogs.isEmpty());
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(sent("UPDATE FACTURAS"), 1);
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.debts(), 0);
}

void InvoiceJobTest::unitWritesWhatWasConfirmedAtF2_data()
{
    QTest::addColumn<bool>("closeDataSets");
    QTest::newRow("the window's datasets closed") << true;
    QTest::newRow("another due date and salesperson posted") << false;
}

// What the window's datasets hold or are told while the save waits does
// not change what it writes: the values confirmed at F2.
void InvoiceJobTest::unitWritesWhatWasConfirmedAtF2()
{
    QFETCH(bool, closeDataSets);
    // Over a slow link the loop turns during S1 already, before the unit
    // reads anything.
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(40));
    connectThroughRelay(relay, 5);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    bool changed = false;
    int refusedHere = 0;
    const Watcher watcher([&] {
        if (!waitingOn(TriggerSwitch::kSwitchOff) || sent("UPDATE FACTURAS") > 0)
            return false;
        try {
            if (closeDataSets) {
                w->CFactura->close();
                // The list's cursor is still open: letting it go needs the
                // server, which is refused while the save's call waits.
                w->CVendedor->close();
            } else {
                // Only the dataset: the bound controls would look the new
                // salesperson up in the list, on the server.
                w->CFactura->disableControls();
                w->CFactura->edit();
                w->CFacturaFACT_VENCE->setValue(Value::date(QDate(2030, 7, 9)));
                w->CFacturaVEND_COD->setValue(Value::integer(150));
                w->CFactura->post();
            }
        } catch (const CallWhileWaiting&) {
            ++refusedHere;
        }
        changed = true;
        return true;
    });
    save();
    QVERIFY(changed);
    refusalsExpected_ = refusedHere + (closeDataSets ? 1 : 0);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2012-02-01 VEND_COD 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
}

// Work on the connection whose call waits, tried from what the loop runs
// meanwhile: each is refused before anything is sent, and the waiting save
// goes on to write.
void InvoiceJobTest::workOnTheAttachmentOfAWaitingCallIsRefused()
{
    editWhileAnotherOperatorConnects(60);
    holdRows(kHoldLedger);
    QStringList refused;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        const std::vector<std::pair<QString, std::function<void()>>> works = {
            {QStringLiteral("statement"),
             [&] {
                 SqlQuery q;
                 q.setSqlConnection(dm->Valmora);
                 q.execute({}, "update MOVIMIENTO_CLIENTES set mvcl_vence = null where mvcl_idref = 1");
             }},
            {QStringLiteral("transaction"), [&] { dm->Valmora->startTransaction(); }},
            {QStringLiteral("disconnect"), [&] { dm->Valmora->setConnected(false); }},
        };
        for (const auto& [name, work] : works) {
            try {
                work();
            } catch (const CallWhileWaiting&) {
                refused << name;
            }
        }
        holding_->rollback();
        return true;
    });
    save();
    refusalsExpected_ = 3;
    QCOMPARE(refused, (QStringList{QStringLiteral("statement"), QStringLiteral("transaction"), QStringLiteral("disconnect")}));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

// S3 waits on the trigger's row, which another operator's switch holds, on
// a server that says it works: Esc gives up only a unit's wait, so S3 goes
// on, is sent again once the other's switch has landed, and switches the
// trigger on. No debt, no warning.
void InvoiceJobTest::escWhileS3WaitsChangesNothing()
{
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QStringLiteral("1"));
    editWhileAnotherOperatorConnects(10);
    connectAsAnotherOperator(other_);
    holder_.setSqlConnection(&other_);
    interfere = [&](const QByteArray& sql) {
        if (sql == TriggerSwitch::kSwitchOn && !holding_ && sent(sql) == 1) {
            holding_ = std::make_unique<FbTransaction>(other_.attachment());
            holder_.execute({}, "alter trigger FACTURAS_AU inactive", holding_.get());
        }
    };
    bool pressed = false;
    QElapsedTimer sincePressed;
    const Watcher watcher([&] {
        if (!waitingOn(TriggerSwitch::kSwitchOn))
            return false;
        if (!pressed) {
            if (!programWaits().progress().serverWorking)
                return false;
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
            pressed = true;
            sincePressed.start();
            return false;
        }
        if (sincePressed.elapsed() < 300)
            return false;
        holding_->commit(); // the other's switch lands
        return true;
    });
    save();
    QVERIFY(pressed);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

// A fault of the program's own in a handler that runs during a wait (a
// resize, which the gate lets through, that throws): no box may wait on the
// operator in the middle of the call. The error is logged, and the save
// goes on to write.
void InvoiceJobTest::errorOfAHandlerDuringAWaitIsLoggedNotShown()
{
    struct Throwing : QWidget {
        using QWidget::QWidget;
        bool armed = false;
        void resizeEvent(QResizeEvent*) override
        {
            if (std::exchange(armed, false))
                throw std::runtime_error("fallo de prueba al redimensionar");
        }
    };
    auto* throwing = new Throwing(w.get());
    throwing->setGeometry(0, 0, 10, 10);
    throwing->show();
    editWhileAnotherOperatorConnects(60);
    holdRows(kHoldLedger);
    bool resized = false;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        throwing->armed = true;
        throwing->resize(12, 12);
        resized = !throwing->armed;
        holding_->rollback();
        return true;
    });
    save();
    QVERIFY(resized);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    QVERIFY(boxes->messages.isEmpty());
    QVERIFY2(reads.logLines().join('|').contains(QStringLiteral("fallo de prueba al redimensionar")),
             qPrintable(reads.logLines().join('|')));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
}

void InvoiceJobTest::salespersonDeletedBeforeTheSave()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    typeDueDate(QStringLiteral("1/2/2012"));
    reads.sql(QStringLiteral("delete from VENDEDORES where VEND_COD = 150; commit;"));
    save();
    QCOMPARE(boxes->errorDialogs,
             QStringList{QStringLiteral("Está borrando o insertando un registro en la tabla Facturas que tiene "
                                        "una relación con otra tabla.")});
    const QStringList log = reads.logLines();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].contains(QStringLiteral(",SQL Server Error: violation of FOREIGN KEY")), qPrintable(log[0]));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 1"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible());
}

void InvoiceJobTest::failedSaveWritesNothingAndCanBeRepeated_data()
{
    QTest::addColumn<QByteArray>("when"); // the statement about to go out
    QTest::addColumn<QString>("what");    // refuse it, kill the attachment, or apply it and kill
    // S3 follows every one: a refused switch may have put its announcement
    // up first; one applied by the server whose answer was lost switched
    // the trigger off.
    QTest::newRow("trigger switch refused") << TriggerSwitch::kSwitchOff << "refuse";
    QTest::newRow("trigger switched off, answer lost") << TriggerSwitch::kSwitchOff << "apply and kill";
    QTest::newRow("connection lost before the invoice") << QByteArray("UPDATE FACTURAS") << "kill";
    QTest::newRow("ledger refused") << QByteArray("update MOVIMIENTO_CLIENTES") << "refuse";
    QTest::newRow("connection lost before the ledger") << QByteArray("update MOVIMIENTO_CLIENTES") << "kill";
}

void InvoiceJobTest::failedSaveWritesNothingAndCanBeRepeated()
{
    QFETCH(QByteArray, when);
    QFETCH(QString, what);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    bool done = false;
    interfere = [&](const QByteArray& s) {
        if (done || !s.startsWith(when))
            return;
        done = true;
        if (what == QLatin1String("refuse"))
            throw DatabaseError(QStringLiteral("SQL Server Error: no permission for UPDATE access"));
        if (what == QLatin1String("apply and kill"))
            reads.sql(QStringLiteral("alter trigger FACTURAS_AU inactive; commit;"));
        reads.sql(QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection; commit;"));
    };
    save();
    QVERIFY(done);
    // The operator is told the error and that nothing was written.
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(boxes->errorDialogs.isEmpty()); // the trigger did go back on
    QCOMPARE(reads.logLines().size(), 1);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(sent(TriggerSwitch::kSwitchOn) > 0);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2011-03-05 VEND_COD 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    // The tool waits with the operator's values in edit mode.
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("1/2/2012"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 150"));

    // F2 again saves.
    save();
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2012-02-01 VEND_COD 150"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
}

// Another operator's save is between its S1 and its S3 (its announcement
// up, the trigger off), and its switches are in flight (each holds the
// trigger's row) when this save's go out: each of this save's switches
// waits, is refused when the lock timeout runs out, and is sent again once
// the other's has landed. This save's S3 then leaves the trigger off for
// the other save, whose own S3 switches it on.
void InvoiceJobTest::triggerSwitchesOfAnotherOperatorAreWaitedFor()
{
    editWhileAnotherOperatorConnects(1);
    SqlConnection other;
    connectAsAnotherOperator(other);
    SqlQuery otherSwitch;
    otherSwitch.setSqlConnection(&other);
    otherSwitch.setParamCheck(false);
    Params othersSave;
    othersSave.add(Param(QStringLiteral("GRABACION"), FieldType::String, Value::text("otro-equipo/otra-grabacion")));
    Params withDeadline = othersSave;
    withDeadline.add(Param(QStringLiteral("PLAZO"), FieldType::Integer, Value::integer(600)));
    QCOMPARE(otherSwitch.executeForInteger(withDeadline, TriggerSwitch::kSwitchOff), std::optional<qint32>(1));

    std::unique_ptr<FbTransaction> inFlight;
    interfere = [&](const QByteArray& s) {
        if (s != TriggerSwitch::kSwitchOff && s != TriggerSwitch::kSwitchOn)
            return;
        if (sent(s) == 1) { // the first try: the other's switch holds the row
            inFlight = std::make_unique<FbTransaction>(other.attachment());
            otherSwitch.execute({}, "alter trigger FACTURAS_AU inactive", inFlight.get());
        } else if (inFlight) { // the try after the refusal: it has landed
            inFlight->commit();
            inFlight.reset();
        }
    };
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(!w->isVisible());
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 2);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 2);
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1")); // left to the other save
    const std::vector<Value> otherS3 =
        otherSwitch.executeForOutputs(othersSave, {OutputKind::Integer, OutputKind::Integer, OutputKind::Integer},
                                   TriggerSwitch::kSwitchOn);
    QCOMPARE(otherS3[0].toInt(), 1);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobTest::connectionLostWhileEditing()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    reads.sql(QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection; commit;"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobTest::triggerCannotBeSwitchedOnAgain_data()
{
    QTest::addColumn<bool>("atTheEnd"); // the program's end switches it on
    QTest::newRow("switched on as the program ends") << true;
    QTest::newRow("switched on at the next connection") << false;
}

void InvoiceJobTest::triggerCannotBeSwitchedOnAgain()
{
    QFETCH(bool, atTheEnd);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    bool refuse = true;
    interfere = [&refuse](const QByteArray& s) {
        if (refuse && s == TriggerSwitch::kSwitchOn)
            throw DatabaseError(QStringLiteral("SQL Server Error: no permission for ALTER access to TABLE FACTURAS"));
    };
    const auto closeBox = [&] {
        // The box is up: the window ends once it is answered.
        QCOMPARE(boxes->errorBoxes.size(), 1);
        QVERIFY(w->isVisible());
        refuse = !atTheEnd;
    };
    boxes->onErrorBox = closeBox;
    save();
    QVERIFY(boxes->errorBoxes[0].startsWith(QStringLiteral("El disparador FACTURAS_AU quedó inactivo")));
    QVERIFY(boxes->errorBoxes[0].contains(QStringLiteral("no permission for ALTER access")));
    // The change is in, and the box says so: the job ends as after a save.
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("quedó grabado")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")));
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    const QStringList log = reads.logLines();
    QVERIFY(log[0].contains(QStringLiteral(",El disparador FACTURAS_AU quedó inactivo")));
    if (atTheEnd) {
        QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
        QCOMPARE(reads.debts(), 0);
        QCOMPARE(log.size(), 2);
        QVERIFY(log[1].contains(QStringLiteral(",Disparador FACTURAS_AU activado al terminar el programa")));
        return;
    }
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.debts(), 1);
    QCOMPARE(log.size(), 2);
    QVERIFY2(log[1].contains(QStringLiteral(",Queda pendiente activar el disparador FACTURAS_AU al terminar el programa")),
             qPrintable(log[1]));

    // The next start connects to the company and pays the debt.
    w.reset();
    w = std::make_unique<TfModFactura>(*dm);
    refuse = false;
    boxes->messages.clear();
    w->show();
    connectCompany();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(boxes->messages.size(), 1);
    QVERIFY2(boxes->messages[0].contains(QStringLiteral("ya está activo de nuevo")), qPrintable(boxes->messages[0]));
    QCOMPARE(reads.logLines().size(), 3);
    QCOMPARE(sent("UPDATE FACTURAS"), 1);
}

void InvoiceJobTest::ledgerAndTriggerBothRefused()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    interfere = [](const QByteArray& s) {
        if (s.startsWith("update MOVIMIENTO_CLIENTES"))
            throw DatabaseError(QStringLiteral("SQL Server Error: lock conflict on no wait transaction"));
        if (s == TriggerSwitch::kSwitchOn)
            throw DatabaseError(QStringLiteral("SQL Server Error: no permission for ALTER access to TABLE FACTURAS"));
    };
    save();
    // The warning first, then the error that stopped the save.
    QCOMPARE(boxes->errorDialogs.size(), 1);
    QVERIFY(boxes->errorDialogs[0].startsWith(QStringLiteral("El disparador FACTURAS_AU quedó inactivo")));
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(boxes->errorBoxes[0].startsWith(QStringLiteral("SQL Server Error: lock conflict on no wait transaction\n"
                                                           "No se grabó nada")));
    QCOMPARE(reads.logLines().size(), 2); // the warning and the error
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    // Esc ends the program; the trigger step it owes is tried once more.
    interfere = nullptr;
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(reads.logLines().size(), 3);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
}

void InvoiceJobTest::f2AfterAFailedReconnectionConnectsAgain()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    // The attachment is lost while the operator edits, and the company
    // cannot be opened again for a moment.
    reads.sql(QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection; commit;"));
    const QString file = dir->filePath(QStringLiteral("datos/EMP/valmora.fdb"));
    QVERIFY(QFile::rename(file, file + QStringLiteral(".fuera")));
    save();
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(w->isVisible());
    QVERIFY(w->SpeedButton3->isEnabled());
    // The company is back: F2 connects again and saves.
    QVERIFY(QFile::rename(file + QStringLiteral(".fuera"), file));
    save();
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobTest::launchArgumentsConnectionPaysADebt()
{
    // A run on this machine died with the trigger off.
    SaveJournal::Change change;
    change.database = reads.database();
    change.user = TestEnv::server().sysdbaUser;
    change.invoice = QStringLiteral("FV100");
    change.id = 1;
    SaveJournal(dir->filePath(QStringLiteral("estado"))).owe(change);
    reads.sql(QStringLiteral("alter trigger FACTURAS_AU inactive; commit;"));
    const TestEnv::Server s = TestEnv::server();
    w.reset();
    boxes->messages.clear();
    w = std::make_unique<TfModFactura>(
        *dm, LaunchArguments(std::vector<std::string>{"modfactura", entry.toStdString(), s.sysdbaUser.toStdString(),
                                                      s.sysdbaPassword.toStdString(), kCompany.toStdString()}));
    QVERIFY(dm->Valmora->connected());
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(boxes->messages.contains(QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo, y una grabación "
                                                    "de este equipo que no terminó había dejado pendiente activarlo; ya "
                                                    "está activo de nuevo.")));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(reads.logLines().size(), 1);
    QVERIFY(boxes->errorBoxes.isEmpty());
}

void InvoiceJobTest::saveWithoutInvoiceReachesNothing()
{
    connectCompany();
    statements.clear();
    save(); // F2 while the button is off does nothing
    QVERIFY(boxes->errorBoxes.isEmpty());
    QVERIFY(!w->Panel5->isVisible());
    // The save itself, run with no invoice in edit mode, stops at the post.
    QMetaObject::invokeMethod(w.get(), [this] { w->SpeedButton3Click(w.get()); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    QCOMPARE(boxes->errorBoxes, QStringList{QStringLiteral("CFactura: el registro no está en edición.")});
    QVERIFY(statements.isEmpty());
    QVERIFY(!QFile::exists(logPath));
    QVERIFY(!w->Panel5->isVisible());
    QVERIFY(w->isVisible());
}

void InvoiceJobTest::requiredFieldEmptyStopsBeforeTheDatabase()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    statements.clear();
    w->CFacturaVEND_COD->clear();
    save();
    QCOMPARE(boxes->errorDialogs, QStringList{QStringLiteral("Los campos VEND_COD,  son obligatorios.")});
    QVERIFY(boxes->errorBoxes.isEmpty());
    QVERIFY(reads.logLines().value(0).endsWith(QStringLiteral(",Field 'VEND_COD' must have a value")));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(statements.isEmpty());
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible()); // the tool waits for the operator
    // Completing the field, F2 saves.
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    save();
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 150"));
}

void InvoiceJobTest::accentedInvoiceWithCentsSaves()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Peñalosa Muñoz Ltda."));
    typeDueDate(QStringLiteral("15/1/2012"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    QCOMPARE(reads.invoice(3, QStringLiteral("FACT_VENCE, FACT_TOTAL")),
             QStringLiteral("FACT_VENCE 2012-01-15 FACT_TOTAL 12345678901.23"));
    QCOMPARE(reads.ledger(3), QStringLiteral("V 2012-01-15"));
}

// ---- keys while a drop-down is open --------------------------------------

void InvoiceJobTest::f2WithADropDownOpenSavesWhatItHighlights_data()
{
    QTest::addColumn<bool>("calendar");
    QTest::addColumn<QString>("expectedSalesperson");
    QTest::addColumn<QString>("expectedDue");
    QTest::newRow("salesperson list") << false << "150" << "2011-03-05";
    QTest::newRow("calendar") << true << "1" << "2011-03-26";
}

void InvoiceJobTest::f2WithADropDownOpenSavesWhatItHighlights()
{
    QFETCH(bool, calendar);
    QFETCH(QString, expectedSalesperson);
    QFETCH(QString, expectedDue);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QWidget* popupTarget = nullptr;
    if (calendar) {
        w->Vence->editor()->setFocus();
        QTRY_VERIFY(w->Vence->editor()->hasFocus());
        QTest::keyClick(w->Vence->editor(), Qt::Key_F4);
        QVERIFY(w->Vence->isDroppedDown());
        // From 5 March, three weeks on: the day being picked, not yet taken.
        popupTarget = QApplication::focusWidget();
        QVERIFY(popupTarget && w->Vence->calendar()->isAncestorOf(popupTarget));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(popupTarget, Qt::Key_Down);
    } else {
        QWidget* editor = w->Vend->editor();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        // Typing drops the list down, the name it completes highlighted.
        QTest::keyClicks(editor, QStringLiteral("Vendedor 15"));
        QVERIFY(w->Vend->isDroppedDown());
        popupTarget = w->Vend->listView();
    }
    QTest::keyClick(popupTarget, Qt::Key_F2);
    QCoreApplication::processEvents();
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('\n'))));
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD ") + expectedSalesperson);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE ") + expectedDue);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobTest::enterInTheOpenListTakesTheNameAndMovesOn()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QWidget* editor = w->Vend->editor();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("Vendedor 12"));
    QVERIFY(w->Vend->isDroppedDown());
    QTest::keyClick(w->Vend->listView(), Qt::Key_Return);
    QVERIFY(!w->Vend->isDroppedDown());
    QCOMPARE(w->CFacturaVEND_COD->value(), Value::integer(120));
    QTRY_VERIFY(w->Vence->editor()->hasFocus());
    // Esc with the list open closes the list and nothing else.
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_F4);
    QVERIFY(w->Vend->isDroppedDown());
    QTest::keyClick(w->Vend->listView(), Qt::Key_Escape);
    QVERIFY(!w->Vend->isDroppedDown());
    QVERIFY(w->isVisible());
}

void InvoiceJobTest::everyCompanyDoesTheWholeJob_data()
{
    QTest::addColumn<int>("charset");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("changeMeanwhile");
    QTest::addColumn<QString>("dueBefore");
    QTest::addColumn<QString>("dueSaved");
    const QString name = QStringLiteral("Peñalosa & Cía. Ltda. €");
    // Another user's change of a TIMESTAMP column: a day in dialect 3, a
    // ten-thousandth of a second of the due date in dialect 1.
    const QString aDayLater = QStringLiteral("update FACTURAS set X_MOMENTO = X_MOMENTO + 1 where FACT_ID = 10; commit;");
    const struct {
        const char* tag;
        TestEnv::Charset charset;
        int dialect;
        QString customer;
        QString changeMeanwhile;
        // FACT_VENCE as the database spells it, before and after the save.
        const char* dueBefore;
        const char* dueSaved;
    } companies[] = {
        {"win1252", TestEnv::Charset::Win1252, 3, name, aDayLater, "2012-02-10", "2012-03-01"},
        {"none", TestEnv::Charset::None, 3, name, aDayLater, "2012-02-10", "2012-03-01"},
        {"utf8", TestEnv::Charset::Utf8, 3, name + QStringLiteral(" Ωm"), aDayLater, "2012-02-10", "2012-03-01"},
        // The euro sign has no ISO-8859-1 byte: the company holds EUR.
        {"iso8859_1", TestEnv::Charset::Iso8859_1, 3, QStringLiteral("Peñalosa & Cía. Ltda. EUR"), aDayLater,
         "2012-02-10", "2012-03-01"},
        // A DATE is a TIMESTAMP there: the due date keeps its time of day.
        {"dialect1", TestEnv::Charset::Win1252, 1, name,
         QStringLiteral("update FACTURAS set FACT_VENCE = '2012-02-10 14:30:15.1235' where FACT_ID = 10; commit;"),
         "10-FEB-2012 14:30:15.1234", "01-MAR-2012 14:30:15.1234"},
    };
    for (const auto& c : companies) {
        QTest::newRow(c.tag) << static_cast<int>(c.charset) << c.dialect << c.customer << QString()
                             << QString::fromLatin1(c.dueBefore) << QString::fromLatin1(c.dueSaved);
        QTest::newRow(QByteArray(c.tag) + "_changed_meanwhile")
            << static_cast<int>(c.charset) << c.dialect << c.customer << c.changeMeanwhile
            << QString::fromLatin1(c.dueBefore) << QString::fromLatin1(c.dueSaved);
    }
}

void InvoiceJobTest::everyCompanyDoesTheWholeJob()
{
    QFETCH(int, charset);
    QFETCH(int, dialect);
    QFETCH(QString, customer);
    QFETCH(QString, changeMeanwhile);
    QFETCH(QString, dueBefore);
    QFETCH(QString, dueSaved);
    const QString company = QStringLiteral("EXT");
    TestEnv::createCompany(dir->path(), company, static_cast<TestEnv::Charset>(charset), TestEnv::DataSet::Test,
                           true, true, dialect);
    const QString db = TestEnv::databasePath(entry, company);
    // A company without a character set holds Windows-1252 bytes, which a
    // Windows-1252 connection receives as they are.
    const bool none = static_cast<TestEnv::Charset>(charset) == TestEnv::Charset::None;
    const auto query = [&](const QString& select) {
        const QString text = QStringLiteral("set list on; ") + select;
        if (!none)
            return trimmed(TestEnv::isql(db, text));
        return trimmed(CharacterSet::decode(TestEnv::isqlBytes(db, text.toUtf8(), "WIN1252"), CharacterSet::kWin1252));
    };
    connectCompany(company);
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    lookUp(QStringLiteral("Ñ1"), QStringLiteral("500"));
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(w->NomTerc->text(), customer);
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("María José Muñoz"));
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("10/2/2012"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    typeDueDate(QStringLiteral("1/3/2012"));
    if (!changeMeanwhile.isEmpty())
        TestEnv::isql(db, changeMeanwhile);
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    // A dialect-1 date reads with its time of day, when it has one.
    const QString row = query(QStringLiteral("select VEND_COD, cast(FACT_VENCE as varchar(30)) as FACT_VENCE, "
                                             "FACT_NOMCLIENTE, X_OCTETS from FACTURAS where FACT_ID = 10;"));
    const QString ledgerDue = query(QStringLiteral("select cast(mvcl_vence as varchar(30)) as mvcl_vence, x_char "
                                                   "from MOVIMIENTO_CLIENTES where mvcl_idref = 10;"));
    if (!changeMeanwhile.isEmpty()) {
        QCOMPARE(boxes->errorDialogs, QStringList{QStringLiteral("Record not found or changed by another user")});
        QCOMPARE(row, QStringLiteral("VEND_COD 2 FACT_VENCE %1 FACT_NOMCLIENTE %2 X_OCTETS 0D0A0000")
                          .arg(dialect == 1 ? QStringLiteral("10-FEB-2012 14:30:15.1235") : dueBefore, customer));
        QCOMPARE(ledgerDue, QStringLiteral("MVCL_VENCE %1 X_CHAR á").arg(dueBefore));
    } else {
        QVERIFY2(boxes->errorDialogs.isEmpty(), qPrintable(boxes->errorDialogs.join('|')));
        QCOMPARE(row, QStringLiteral("VEND_COD 150 FACT_VENCE %1 FACT_NOMCLIENTE %2 X_OCTETS 0D0A0000")
                          .arg(dueSaved, customer));
        QCOMPARE(ledgerDue, QStringLiteral("MVCL_VENCE %1 X_CHAR á").arg(dueSaved));
    }
    QCOMPARE(CompanyReads(db).triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible());
}

// A dialect-1 company (db/create-company --dialect 1): the day shown and
// typed is the due date's, the time of day stays as stored (midnight where
// there was no due date), the invoice's sales movements take the same
// moment, and a row whose timestamp another user changed meanwhile, even
// only in its time of day, is caught. Invoice 1 also has 1000.51 in a
// NUMERIC(15,2) column stored as DOUBLE PRECISION, which the row's
// all-values WHERE must find again exactly.
void InvoiceJobTest::dialectOneDueDateKeepsItsTimeOfDay_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("changeMeanwhile");
    QTest::addColumn<QString>("invoiceAfter");
    QTest::addColumn<QString>("ledgerAfter");
    QTest::newRow("time of day kept") << QStringLiteral("100") << 1 << QStringLiteral("5/3/2011") << QString()
                                      << QStringLiteral("01-APR-2011 14:30:15.1234")
                                      << QStringLiteral("01-APR-2011 14:30:15.1234 01-APR-2011 14:30:15.1234 "
                                                        "01-APR-2011 14:30:15.1234");
    QTest::newRow("no due date before: midnight")
        << QStringLiteral("101") << 2 << QString() << QString() << QStringLiteral("01-APR-2011")
        << QStringLiteral("01-APR-2011");
    QTest::newRow("issue time changed meanwhile")
        << QStringLiteral("100") << 1 << QStringLiteral("5/3/2011")
        << QStringLiteral("update FACTURAS set FACT_FECHA = '2011-02-03 08:16:00' where FACT_ID = 1; commit;")
        << QStringLiteral("05-MAR-2011 14:30:15.1234")
        << QStringLiteral("05-MAR-2011 14:30:15.1234 05-MAR-2011 14:30:15.1234 05-MAR-2011 14:30:15.1234");
}

void InvoiceJobTest::dialectOneDueDateKeepsItsTimeOfDay()
{
    QFETCH(QString, number);
    QFETCH(int, id);
    QFETCH(QString, shown);
    QFETCH(QString, changeMeanwhile);
    QFETCH(QString, invoiceAfter);
    QFETCH(QString, ledgerAfter);
    const QString company = QStringLiteral("UNO");
    TestEnv::createCompany(dir->path(), company, TestEnv::Charset::Win1252, TestEnv::DataSet::Test, true, false, 1);
    const QString db = TestEnv::databasePath(entry, company);
    const CompanyReads uno(db);
    connectCompany(company);
    lookUp(QStringLiteral("FV"), number);
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), shown);
    typeDueDate(QStringLiteral("1/4/2011"));
    if (!changeMeanwhile.isEmpty())
        uno.sql(changeMeanwhile);
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(boxes->errorDialogs, changeMeanwhile.isEmpty()
                                      ? QStringList()
                                      : QStringList{QStringLiteral("Record not found or changed by another user")});
    QCOMPARE(uno.invoice(id, QStringLiteral("cast(FACT_VENCE as varchar(30)) as v")), QStringLiteral("V ") + invoiceAfter);
    QCOMPARE(uno.ledger(id, QStringLiteral("cast(mvcl_vence as varchar(30))")), QStringLiteral("V ") + ledgerAfter);
    // The receipt of invoice 1's id is another kind of movement: untouched.
    QCOMPARE(uno.value(QStringLiteral("select cast(mvcl_vence as varchar(30)) as v from MOVIMIENTO_CLIENTES where mvcl_id = 4;")),
             QStringLiteral("V 01-MAR-2011"));
    QCOMPARE(uno.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceJobTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobTest.moc"
