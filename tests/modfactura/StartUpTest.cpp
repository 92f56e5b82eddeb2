// What the window does while it is created: the installation directory from
// the registry file, the server list, and the launch arguments that connect
// before the window shows. The last case runs the real program.
#include "RecordingPresenter.h"

#include <Application.h>
#include <ClientDataSet.h>
#include <LaunchArguments.h>
#include <SqlConnection.h>
#include <TestEnv.h>
#include <Tfdm.h>
#include <TfModFactura.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The temporary directory and the company database are shared by the cases; the recording
// presenter and the data module are made anew for every data row. What is tested happens in the
// window's constructor, so a case writes its files first, then builds the window and looks at the
// result.
class StartUpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void installationDirectory_data();
    void installationDirectory();
    void launchArguments_data();
    void launchArguments();
    void failingConnectionShowsTheErrorThenTheFilledWindow();
    void serverThatNeverAnswersIsGivenUp();
    void realProgramTakesAnOptionLikePasswordAndHidesIt();

private:
    void writeRegistry(const QByteArray& body);
    void writeServerList(const QByteArray& bytes);
    std::unique_ptr<TfModFactura> makeWindow(const QStringList& arguments);
    static QStringList items(const QComboBox* box);

    QTemporaryDir dir;
    QString entry;
    std::unique_ptr<RecordingPresenter> boxes;
    std::unique_ptr<Tfdm> dm;
};

// Runs once, before the data functions; launchArguments_data() relies on that, as it puts entry
// into its rows.
void StartUpTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
    QVERIFY(dir.isValid());
    entry = TestEnv::createCompany(dir.path(), QStringLiteral("EMP"));
    // The path stays the same throughout, so a case changes what the window finds by rewriting the
    // file. The real program in the last case inherits the variable.
    qputenv("VALMORA_REGISTRY", QFile::encodeName(dir.filePath(QStringLiteral("registry.reg"))));
}

void StartUpTest::init()
{
    // A case that writes just one of the two files must not see what the case before it left.
    QFile::remove(dir.filePath(QStringLiteral("registry.reg")));
    QFile::remove(dir.filePath(QStringLiteral("SERVIDORES.cfg")));
    boxes = std::make_unique<RecordingPresenter>();
    dm = std::make_unique<Tfdm>(Application::instance()->waits());
}

void StartUpTest::cleanup()
{
    dm.reset();
    boxes.reset();
}

void StartUpTest::writeRegistry(const QByteArray& body)
{
    QFile f(dir.filePath(QStringLiteral("registry.reg")));
    // Inside a helper QVERIFY leaves the helper, not the case that called it: a failed open is
    // recorded as a failure, yet the case goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Windows Registry Editor Version 5.00\r\n\r\n" + body);
}

void StartUpTest::writeServerList(const QByteArray& bytes)
{
    QFile f(dir.filePath(QStringLiteral("SERVIDORES.cfg")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The arguments go over as UTF-8. The window is built on *dm, so it has to be destroyed before
// cleanup() resets dm; as a local of the test function it is.
std::unique_ptr<TfModFactura> StartUpTest::makeWindow(const QStringList& arguments)
{
    // As main reads them, element 0 being the program.
    std::vector<std::string> raw;
    for (const QString& argument : arguments)
        raw.push_back(argument.toStdString());
    return std::make_unique<TfModFactura>(*dm, LaunchArguments(raw));
}

QStringList StartUpTest::items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

void StartUpTest::installationDirectory_data()
{
    QTest::addColumn<QByteArray>("registry");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("errors");
    const QByteArray directory = "\"Directorio\"=\"" + dir.path().toUtf8() + "\"\r\n";
    // Of the three lines the test writes to the server list two are expected: "sin final" has no
    // line end after it and is dropped. The byte f3 comes out as ó.
    QTest::newRow("second key") << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n" + directory
                                << QStringList{"uno", "dós"} << QStringList{} << QStringList{};
    // The search stops at the first key that exists, even when the value is not in it: the
    // directory under Valmora2011 goes unused, the list stays empty, and neither a message nor an
    // error box appears.
    QTest::newRow("first key without Directorio wins")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2010]\r\n\"Otro\"=\"x\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n" + directory
        << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("no key")
        << QByteArray() << QStringList{}
        << QStringList{"No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\Ovrin\\Valmora2011\\Directorio"}
        << QStringList{};
    // A number where a folder should be: the error box, and the window keeps
    // its design-time entry.
    QTest::newRow("dword") << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\ValmoraERP]\r\n\"Directorio\"=dword:00000001\r\n")
                           << QStringList{"c:\\valmora"} << QStringList{}
                           << QStringList{"Tipo de dato no válido para 'Directorio'"}; // "'" sorts before ".": no full stop
}

void StartUpTest::installationDirectory()
{
    QFETCH(QByteArray, registry);
    QFETCH(QStringList, servers);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, errors);
    writeRegistry(registry);
    // The escape ends after f3 because s is not a hexadecimal digit; a letter from a to f there
    // would be swallowed into it.
    writeServerList("uno\r\nd\xf3s\r\nsin final");
    auto w = makeWindow({});
    QCOMPARE(items(w->Servidor), servers);
    QCOMPARE(w->Servidor->currentIndex(), servers.isEmpty() ? -1 : 0);
    QCOMPARE(boxes->messages, messages);
    QCOMPARE(boxes->errorBoxes, errors);
}

// filled says whether the arguments reach the fields, connected whether the window logs in with
// them. Fewer than four values after the program name, or an empty company, discard the lot; an
// empty user still fills the fields but starts no connection.
void StartUpTest::launchArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("connected");
    const TestEnv::Server s = TestEnv::server();
    QTest::newRow("four") << QStringList{"modfactura", entry, s.sysdbaUser, s.sysdbaPassword, "EMP"} << true << true;
    QTest::newRow("fifth ignored") << QStringList{"modfactura", entry, s.sysdbaUser, s.sysdbaPassword, "EMP", "x"}
                                   << true << true;
    QTest::newRow("three") << QStringList{"modfactura", entry, s.sysdbaUser, s.sysdbaPassword} << false << false;
    QTest::newRow("empty user") << QStringList{"modfactura", entry, "", s.sysdbaPassword, "EMP"} << true << false;
    QTest::newRow("empty company") << QStringList{"modfactura", entry, s.sysdbaUser, s.sysdbaPassword, ""} << false << false;
}

void StartUpTest::launchArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, filled);
    QFETCH(bool, connected);
    writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n\"Directorio\"=\"" + dir.path().toUtf8() + "\"\r\n");
    writeServerList("del archivo\r\n");
    auto w = makeWindow(arguments);
    // Before the window is ever shown.
    QVERIFY(!w->isVisible());
    QCOMPARE(dm->Valmora->connected(), connected);
    QCOMPARE(w->CVendedor->active(), connected);
    // The list read from the file is kept here even when the box shows the launch entry in its
    // place.
    QCOMPARE(w->ListaServidores, QStringList{"del archivo"});
    // Element 1 is the server entry, 2 the user, 3 the password, 4 the company. The row "three"
    // stops at element 3, so arguments[4] may be read only in this branch.
    if (filled) {
        QCOMPARE(items(w->Servidor), QStringList{entry});
        QCOMPARE(w->Tusua->text(), arguments[2]);
        QCOMPARE(w->TClave->text(), arguments[3]);
        QCOMPARE(w->Cia->text(), arguments[4]);
    } else {
        QCOMPARE(items(w->Servidor), QStringList{"del archivo"});
        QVERIFY(w->Tusua->text().isEmpty() && w->TClave->text().isEmpty() && w->Cia->text().isEmpty());
    }
    QVERIFY(boxes->errorBoxes.isEmpty());
}

void StartUpTest::failingConnectionShowsTheErrorThenTheFilledWindow()
{
    writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n\"Directorio\"=\"" + dir.path().toUtf8() + "\"\r\n");
    auto w = makeWindow({"modfactura", entry, "SYSDBA", "no-es-la-clave", "EMP"});
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(boxes->errorBoxes[0].contains(QStringLiteral("user name and password are not defined")));
    QVERIFY(!dm->Valmora->connected());
    QCOMPARE(w->TClave->text(), QStringLiteral("no-es-la-clave"));
    QCOMPARE(w->Cia->text(), QStringLiteral("EMP"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

void StartUpTest::serverThatNeverAnswersIsGivenUp()
{
    // A hung server: the connection is accepted (the listening socket's
    // backlog does that) and nothing ever answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // Host, port and path in one entry, such as localhost/40123:/tmp/x. listen() was given no
    // port, so the system picked a free one.
    const QString hung = QStringLiteral("localhost/%1:%2").arg(silent.serverPort()).arg(dir.path());
    qputenv("MODFACTURA_CONNECT_TIMEOUT", "2");
    // Runs on an early return from a failed check too, so the limit does not reach later cases.
    // The data module is then replaced because init() built its own before the variable was set.
    const auto restore = qScopeGuard([] { qunsetenv("MODFACTURA_CONNECT_TIMEOUT"); });
    dm = std::make_unique<Tfdm>(Application::instance()->waits());
    QElapsedTimer clock;
    clock.start();
    auto w = makeWindow({"modfactura", hung, TestEnv::server().sysdbaUser, TestEnv::server().sysdbaPassword, "EMP"});
    // Without a bound the client waits as long as the socket stays open,
    // which here is for ever.
    QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("connection rejected")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!dm->Valmora->connected());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    // The window goes on working: the live server next.
    w->Servidor->clear();
    w->Servidor->addItem(entry);
    // User, password and company are still in the fields from the launch, so a new server entry is
    // enough for the exit handler to connect.
    w->CiaExit(w->Cia);
    QVERIFY(dm->Valmora->connected());
    QVERIFY(w->CVendedor->active());
    QCOMPARE(boxes->errorBoxes.size(), 1);
}

void StartUpTest::realProgramTakesAnOptionLikePasswordAndHidesIt()
{
    // A user whose password Qt would take for one of its own options.
    const QString db = TestEnv::databasePath(entry, QStringLiteral("EMP"));
    TestEnv::isql(db, QStringLiteral("create or alter user ARGUMENTO password '-reverse'; commit;"));
    writeRegistry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ovrin\\Valmora2011]\r\n\"Directorio\"=\"" + dir.path().toUtf8() + "\"\r\n");
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    // -reverse is the option with which Qt turns the layout right to left. QProcess passes the
    // list without a shell, so the program gets it unaltered as its third argument.
    program.start(QStringLiteral(MF_PROGRAM), {entry, QStringLiteral("ARGUMENTO"), QStringLiteral("-reverse"), QStringLiteral("EMP")});
    QVERIFY(program.waitForStarted());
    bool attached = false;
    const QDeadlineTimer deadline(30000);
    // Ends when the attachment is seen, after thirty seconds, or when the program stops running,
    // whichever comes first.
    while (!attached && !deadline.hasExpired() && program.state() == QProcess::Running) {
        // isql pads its list output; simplified() squeezes it to "N 1", which means exactly one
        // attachment by that user.
        attached = TestEnv::isql(db, QStringLiteral("set list on; select count(*) as n from mon$attachments "
                                                    "where mon$user = 'ARGUMENTO';"))
                       .simplified() == QStringLiteral("N 1");
        if (!attached)
            QTest::qWait(200);
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll();
    // The process and then the user are removed before the checks on attached and shown, because a
    // failed check returns at once and would leave both behind.
    program.kill();
    program.waitForFinished();
    TestEnv::isql(db, QStringLiteral("drop user ARGUMENTO; commit;"));
    QVERIFY2(attached, "the program did not connect with the password given as its third argument");
    QVERIFY2(!shown.contains("-reverse"), shown.constData());
    // Proves that the command line was really read: an empty read would pass the check above as
    // well.
    QVERIFY(shown.contains("ARGUMENTO"));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    StartUpTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StartUpTest.moc"
