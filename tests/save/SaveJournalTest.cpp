// The save's journal on its own, without a server: what the operator is
// told when it cannot be written, and the temporary files runs leave.
#include <DurableFile.h>
#include <ErrorLog.h>
#include <HeldFile.h>
#include <SaveJournal.h>
#include <SmallFileSystem.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

SaveJournal::Change aChange()
{
    SaveJournal::Change change;
    change.database = QStringLiteral("/datos/empresa.fdb");
    change.user = QStringLiteral("SYSDBA");
    change.invoice = QStringLiteral("FV100");
    change.id = 1;
    change.oldDueDate = QStringLiteral("2011-03-05");
    change.newDueDate = QStringLiteral("2012-02-01");
    change.oldSalesperson = QStringLiteral("01");
    change.newSalesperson = QStringLiteral("02");
    return change;
}

bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The text of NotRecorded from owe(); empty when owe() wrote.
QString refusal(SaveJournal& journal)
{
    try {
        journal.owe(aChange());
    } catch (const SaveJournal::NotRecorded& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

// The journal's folder owned by no one who may write in it: 0500 for its
// owner; as root, who may write anywhere, the call runs as nobody with
// the folder nobody's.
class WithoutRights {
public:
    explicit WithoutRights(const QString& folder) : folder_(QFile::encodeName(folder))
    {
        ok_ = ::chmod(folder_.constData(), 0500) == 0;
        if (ok_ && ::geteuid() == 0) {
            ok_ = ::chown(folder_.constData(), kNobody, kNobody) == 0 && ::setegid(kNobody) == 0
                && ::seteuid(kNobody) == 0;
            asNobody_ = true;
        }
    }
    ~WithoutRights()
    {
        if (asNobody_) {
            (void)!::seteuid(0);
            (void)!::setegid(0);
        }
        ::chmod(folder_.constData(), 0700);
    }
    WithoutRights(const WithoutRights&) = delete;
    WithoutRights& operator=(const WithoutRights&) = delete;
    bool ok() const { return ok_; }

private:
    static constexpr uid_t kNobody = 65534;
    QByteArray folder_;
    bool ok_ = false;
    bool asNobody_ = false;
};

// A child that writes a temporary file of the journal and stops after its
// bytes are flushed, before the rename: a run caught in the middle of a
// write, alive or killed.
class Writer {
public:
    enum What { Debt, Mark };
    Writer(const QString& folder, What what)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            DurableFile::setFlushWatcher([fd = ready[1]](DurableFile::Flushed flushed, const std::string& path) {
                if (flushed != DurableFile::Flushed::File || !QString::fromStdString(path).endsWith(QLatin1String(".nuevo")))
                    return;
                (void)!::write(fd, "1", 1);
                for (;;)
                    ::pause();
            });
            try {
                SaveJournal journal(folder);
                if (what == Debt)
                    journal.owe(aChange());
                else
                    journal.debtsFor(QStringLiteral("/datos/empresa.fdb"), {});
            } catch (...) {
            }
            ::_exit(1); // it never got to its temporary file
        }
        ::close(ready[1]);
        char byte = 0;
        writing_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Writer() { kill(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Stopped between the making of its temporary file and the rename.
    bool writing() const { return writing_; }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool writing_ = false;
};

// A record in pendientes/ that is no debt: the error log tells of it, and
// a mark beside it keeps later connections quiet.
const char* const kNoDebt = "20240105-101500000-999999999-1";

} // namespace

class SaveJournalTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusalSaysWhy_data();
    void refusalSaysWhy();
    void leftoverNoRunHoldsIsRemoved_data();
    void leftoverNoRunHoldsIsRemoved();
    void leftoverMarkNoLongerRepeatsTheLog();

private:
    QString pendingFolder() const { return SaveJournal(folder).pendingFolder(); }
    // The journal's temporary files in pendientes/.
    QStringList temporaries() const
    {
        return QDir(pendingFolder()).entryList({QStringLiteral("*.nuevo")}, QDir::Files);
    }
    int logLines() const
    {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count('\n')) : 0;
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    QString logPath;
};

void SaveJournalTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // Others (nobody, in the test without rights) may reach the folders
    // below; what the journal makes stays 0700.
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    folder = dir->filePath(QStringLiteral("modfactura"));
    logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    ErrorLog::setPathForTesting(logPath);
}

void SaveJournalTest::cleanup()
{
    ErrorLog::setPathForTesting({});
    dir.reset();
}

void SaveJournalTest::refusalSaysWhy_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("cause"); // between the trigger's name and "No se grabó nada"
    QTest::newRow("a full disk") << "full" << ": el disco está lleno";
    QTest::newRow("a folder without rights") << "rights" << ": no hay permiso para escribir en la carpeta";
    QTest::newRow("a file where the folder should be") << "file" << ": la carpeta no existe y no se pudo crear";
    QTest::newRow("a link to nothing where a folder should be")
        << "link" << ": la carpeta no existe y no se pudo crear";
    // No cause to tell: the sentence as it always was.
    QTest::newRow("a link planted at the history") << "history" << "";
}

// F2 with the journal unwritable stops before the trigger is touched; the
// operator is told why, to free space or give rights, in words of the
// journal's own.
void SaveJournalTest::refusalSaysWhy()
{
    QFETCH(QString, setUp);
    QFETCH(QString, cause);
    std::unique_ptr<SmallFileSystem> disk;
    std::unique_ptr<WithoutRights> rights;
    if (setUp == QLatin1String("full")) {
        disk = std::make_unique<SmallFileSystem>();
        if (!disk->mounted())
            QSKIP("cannot mount a small tmpfs here (needs root)");
        // The folders are there; no byte fits.
        folder = QString::fromStdString(disk->path()) + QStringLiteral("/modfactura");
        QVERIFY(DurableFile::makeFolder(SaveJournal(folder).pendingFolder().toStdString()));
        QVERIFY(disk->fill());
    } else if (setUp == QLatin1String("rights")) {
        QVERIFY(QDir().mkpath(folder));
        rights = std::make_unique<WithoutRights>(folder);
        QVERIFY(rights->ok());
    } else if (setUp == QLatin1String("file")) {
        QVERIFY(putFile(folder, "x"));
    } else if (setUp == QLatin1String("link")) {
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("nada")), dir->filePath(QStringLiteral("enlace"))));
        folder = dir->filePath(QStringLiteral("enlace/modfactura"));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("ajeno.txt")), SaveJournal(folder).historyPath()));
    }
    SaveJournal journal(folder);
    const QString text = refusal(journal);
    rights.reset();
    QCOMPARE(text, QStringLiteral("No se pudo anotar la grabación en %1 antes de desactivar el disparador "
                                  "FACTURAS_AU%2. No se grabó nada: la factura y los vencimientos de su cartera "
                                  "quedaron como estaban.")
                       .arg(QDir::toNativeSeparators(folder), cause));
    QVERIFY(temporaries().isEmpty());
}

void SaveJournalTest::leftoverNoRunHoldsIsRemoved_data()
{
    QTest::addColumn<QString>("what"); // "debt" or "mark"
    QTest::addColumn<QString>("writer"); // "killed", "alive", "planted" or "held"
    QTest::addColumn<bool>("removed");
    for (const char* what : {"debt", "mark"}) {
        QTest::addRow("%s, its writer killed before the rename", what) << what << "killed" << true;
        QTest::addRow("%s, its writer still writing", what) << what << "alive" << false;
        QTest::addRow("%s, left without a lock", what) << what << "planted" << true;
        QTest::addRow("%s, left and held by another open", what) << what << "held" << false;
    }
}

// A run killed between making a temporary file and renaming it leaves it
// for ever; the next connection removes it. One that a live run is
// writing is its writer's: its lock, never its age, tells.
void SaveJournalTest::leftoverNoRunHoldsIsRemoved()
{
    QFETCH(QString, what);
    QFETCH(QString, writer);
    QFETCH(bool, removed);
    QVERIFY(DurableFile::makeFolder(pendingFolder().toStdString()));
    if (what == QLatin1String("mark"))
        QVERIFY(putFile(QDir(pendingFolder()).filePath(QLatin1String(kNoDebt) + QStringLiteral(".txt")), "compania=\n"));
    std::unique_ptr<Writer> child;
    std::unique_ptr<HeldFile> held;
    QString leftover;
    if (writer == QLatin1String("killed") || writer == QLatin1String("alive")) {
        child = std::make_unique<Writer>(folder, what == QLatin1String("debt") ? Writer::Debt : Writer::Mark);
        QVERIFY(child->writing());
        if (writer == QLatin1String("killed"))
            child->kill();
        QCOMPARE(temporaries().size(), 1);
        leftover = QDir(pendingFolder()).filePath(temporaries()[0]);
    } else {
        leftover = QDir(pendingFolder())
                       .filePath(what == QLatin1String("debt") ? QStringLiteral("20240105-101500000-4242-1.txt.nuevo")
                                                               : QLatin1String(kNoDebt) + QStringLiteral(".no-es-deuda.nuevo"));
        QVERIFY(putFile(leftover, "a medias"));
        if (writer == QLatin1String("held")) {
            held = HeldFile::take(leftover.toStdString());
            QVERIFY(held);
        }
    }
    const QString kind = what == QLatin1String("debt") ? QStringLiteral(".txt.nuevo") : QStringLiteral(".no-es-deuda.nuevo");
    QVERIFY2(leftover.endsWith(kind), qPrintable(leftover));

    QVERIFY(SaveJournal(folder).debtsFor(QStringLiteral("/datos/empresa.fdb"), {}).empty());
    QCOMPARE(QFile::exists(leftover), !removed);
    if (child)
        child->kill();
    // What the killed debt's writer had not yet named is no debt: nothing
    // in pendientes/ is paid for it.
    if (what == QLatin1String("debt"))
        QVERIFY(QDir(pendingFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files).isEmpty());
}

// A mark's leftover made every later mark fail, so that every connection
// logged the same record again. Three connections: one line.
void SaveJournalTest::leftoverMarkNoLongerRepeatsTheLog()
{
    QVERIFY(DurableFile::makeFolder(pendingFolder().toStdString()));
    QVERIFY(putFile(QDir(pendingFolder()).filePath(QLatin1String(kNoDebt) + QStringLiteral(".txt")), "compania=\n"));
    QVERIFY(putFile(QDir(pendingFolder()).filePath(QLatin1String(kNoDebt) + QStringLiteral(".no-es-deuda.nuevo")),
                    "a medias"));
    for (int connection = 0; connection < 3; ++connection)
        QVERIFY(SaveJournal(folder).debtsFor(QStringLiteral("/datos/empresa.fdb"), {}).empty());
    QCOMPARE(logLines(), 1);
    QVERIFY(QFile::exists(QDir(pendingFolder()).filePath(QLatin1String(kNoDebt) + QStringLiteral(".no-es-deuda"))));
    QVERIFY(temporaries().isEmpty());
}

QTEST_APPLESS_MAIN(SaveJournalTest)
#include "SaveJournalTest.moc"
