// The program's life: every way of closing the window ends the loop with
// exit code 0, the open datasets are closed first (an unsaved edit is
// dropped), then the window goes, then the data module with its connection.

#include "RecordingPresenter.h"

#include <Application.h>
#include <ClientDataSet.h>
#include <Field.h>
#include <LaunchArguments.h>
#include <Program.h>
#include <SqlConnection.h>
#include <TfModFactura.h>
#include <Tfdm.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <csignal>
#include <functional>

using ClosePath = std::function<void(TfModFactura&)>;

namespace {

// An invoice row held in memory, in edit mode with a changed due date.
void editInvoiceInMemory(ClientDataSet& invoice)
{
    std::vector<FieldDef> defs;
    for (const auto& f : invoice.fields())
        defs.push_back({f->fieldName().toLatin1(), f->dataType(), f->size(),
                        f->dataType() == FieldType::Numeric ? 2 : 0, f->required()});
    invoice.openInMemory(defs, {Row(defs.size())});
    invoice.edit();
    invoice.fieldByName(QStringLiteral("FACT_VENCE")).setAsDate(QDate(2011, 3, 5));
}

// The main window the program made, found among the top-level windows.
TfModFactura* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TfModFactura*>(w))
            return window;
    return nullptr;
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT
private slots:
    void everyClosePathEndsTheProgram_data();
    void everyClosePathEndsTheProgram();
    void signalWhileAStartUpBoxWaitsEndsTheProgram();
};

void ProgramTest::everyClosePathEndsTheProgram_data()
{
    QTest::addColumn<ClosePath>("closeWindow");
    QTest::newRow("Esc") << ClosePath([](TfModFactura& w) {
        QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, Qt::Key_Escape);
    });
    QTest::newRow("Esc: Cancelar") << ClosePath([](TfModFactura& w) {
        QTest::mouseClick(w.SpeedButton2, Qt::LeftButton);
    });
    // The close box, the system menu and Alt+F4 all reach the window as the
    // platform's request to close it.
    QTest::newRow("close box") << ClosePath([](TfModFactura& w) { w.windowHandle()->close(); });
    // The ways a session or a terminal asks the program to end.
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        QTest::newRow(qPrintable(QStringLiteral("signal %1").arg(number)))
            << ClosePath([number](TfModFactura&) { ::raise(number); });
}

void ProgramTest::everyClosePathEndsTheProgram()
{
    QFETCH(ClosePath, closeWindow);
    RecordingPresenter presenter;
    QStringList events;
    QPointer<SqlConnection> connection;
    QPointer<TfModFactura> fModFactura;
    QPointer<Tfdm> fdm;

    QTimer::singleShot(0, qApp, [&] {
        fModFactura = mainWindow();
        QVERIFY(fModFactura);
        TfModFactura& window = *fModFactura;
        fdm = &window.fdm;
        connection = fdm->Valmora;
        QObject::connect(&window, &QObject::destroyed, [&] { events << "window destroyed"; });
        QObject::connect(fdm, &QObject::destroyed, [&] { events << "fdm destroyed"; });
        for (ClientDataSet* ds : {window.CFactura, window.CVendedor})
            QObject::connect(ds, &ClientDataSet::stateChanged, [&events, ds] {
                if (!ds->active())
                    events << ds->objectName() + " closed";
            });
        editInvoiceInMemory(*window.CFactura);
        window.CVendedor->openInMemory({{"VEND_COD", FieldType::Integer}}, {});
        QVERIFY(QTest::qWaitForWindowActive(&window));
        closeWindow(window);
    });
    // Should a step fail, the loop still ends and the test reports it.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, &QCoreApplication::quit);
    safety.start(10000);
    const int exitCode = Program::run(Application::instance()->waits(), LaunchArguments());

    QCOMPARE(exitCode, 0);
    QCOMPARE(events, QStringList({"CFactura closed", "CVendedor closed", "window destroyed", "fdm destroyed"}));
    QVERIFY(fModFactura.isNull());
    QVERIFY(fdm.isNull());
    QVERIFY(connection.isNull());
    QVERIFY(presenter.errorBoxes.isEmpty());
}

// The window's FormCreate tells of the missing installation key in a box,
// which runs a loop of its own while the window is still being made: a
// signal read there must not be lost. The box is answered and the program
// ends, without anyone closing the window.
void ProgramTest::signalWhileAStartUpBoxWaitsEndsTheProgram()
{
    qputenv("VALMORA_REGISTRY", "/nonexistent/registry.reg");
    RecordingPresenter presenter;
    bool signalled = false;
    presenter.onMessage = [&signalled] {
        if (signalled)
            return;
        signalled = true;
        ::raise(SIGTERM);
        // What the box's own loop does while it waits.
        QCoreApplication::processEvents();
    };
    bool cutShort = false;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [&cutShort] {
        cutShort = true;
        QCoreApplication::quit();
    });
    safety.start(10000);
    const int exitCode = Program::run(Application::instance()->waits(), LaunchArguments());
    qunsetenv("VALMORA_REGISTRY");

    QVERIFY(signalled);
    QVERIFY2(!cutShort, "the program went on after the signal");
    QCOMPARE(exitCode, 0);
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProgramTest.moc"
