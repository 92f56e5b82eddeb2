/*
 * Gives tests a Firebird server's settings, freshly made companies and SQL results by running
 * outside tools. Settings are parsed from server.env on each request, and the tools run through
 * runProgram(), which turns a failure into an exception. The path of a database decides whether
 * isql logs in to the server or opens the file embedded.
 */
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <stdexcept>

#ifndef MF_TESTENV_DIR
#error "MF_TESTENV_DIR must name the folder of the test server (server.env)"
#endif
#ifndef MF_SOURCE_DIR
#error "MF_SOURCE_DIR must name the project's source folder"
#endif

namespace {

// Marked noreturn so that callers need no return value after it.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// The two streams stay apart so that a caller can return the plain output without warnings mixed
// in.
struct Outcome {
    QByteArray out;
    QByteArray err;
};

// Runs a program without a shell; anything but a clean exit 0 throws with
// its error output, which is what a failing test should show.
Outcome runProgram(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        fail(QStringLiteral("cannot start %1: %2").arg(program, process.errorString()));
    if (!input.isEmpty())
        process.write(input);
    // Ends the tool's input. Without it, a tool that reads until end of file would wait until the
    // timeout.
    process.closeWriteChannel();
    // After the kill a second wait collects the process, so that it is not still running when
    // QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        fail(QStringLiteral("%1 did not finish within two minutes").arg(program));
    }
    Outcome outcome{process.readAllStandardOutput(), process.readAllStandardError()};
    // Both checks are needed, since the exit code means nothing after a crash. The message carries
    // the error output first, then the normal output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 failed (exit %2): %3")
                 .arg(program)
                 .arg(process.exitCode())
                 .arg(QString::fromLocal8Bit(outcome.err + outcome.out).trimmed()));
    return outcome;
}

QString embeddedLockDirectory()
{
    return TestEnv::directory() + QStringLiteral("/embedded-lock");
}

// The environment of a Firebird tool: no login of the caller's shell, the
// embedded engine on the tests' own lock folder.
QProcessEnvironment firebirdEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    env.remove(QStringLiteral("FIREBIRD"));
    // The folder is made on every call, which does nothing when it already exists.
    QDir().mkpath(embeddedLockDirectory());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), embeddedLockDirectory());
    return env;
}

// "host/port:/x.fdb" or "host:/x.fdb"; a local path starts with '/'.
bool isRemote(const QString& database)
{
    // The leading slash decides first: "/tmp/a:b.fdb" is local despite its colon, while
    // "host/1:/x.fdb" is remote.
    return !database.startsWith(QLatin1Char('/')) && database.contains(QLatin1Char(':'));
}

}  // namespace

QString TestEnv::Server::hostAndPort() const
{
    return host + QLatin1Char('/') + QString::number(port);
}

QString TestEnv::Server::userName(Login login) const
{
    return login == Login::Sysdba ? sysdbaUser : user;
}

QString TestEnv::Server::password(Login login) const
{
    return login == Login::Sysdba ? sysdbaPassword : userPassword;
}

QString TestEnv::directory()
{
    return QStringLiteral(MF_TESTENV_DIR);
}

QString TestEnv::sourceDirectory()
{
    return QStringLiteral(MF_SOURCE_DIR);
}

bool TestEnv::serverAvailable()
{
    // Looks for the file only; it does not try to connect.
    return QFileInfo::exists(directory() + QStringLiteral("/server.env"));
}

TestEnv::Server TestEnv::server()
{
    // Read afresh on each call, so a server started again with a new password is picked up.
    return readServerEnv(directory() + QStringLiteral("/server.env"));
}

TestEnv::Server TestEnv::readServerEnv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("no test server settings in %1 (is the fbserver fixture running?)").arg(path));
    QHash<QString, QString> values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splits at the first '=', so "A=b=c" gives A the value "b=c". Lines without a name,
        // without '=' or starting with '#' are skipped, and a repeated name keeps its last value.
        if (eq > 0 && !line.startsWith(QLatin1Char('#')))
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    const auto take = [&](const char* name) {
        const QString key = QString::fromLatin1(name);
        // A missing name throws; a name with an empty value is accepted here.
        if (!values.contains(key))
            fail(QStringLiteral("%1 lacks %2").arg(path, key));
        return values.value(key);
    };
    Server s;
    s.host = take("FB_HOST");
    bool ok = false;
    s.port = take("FB_PORT").toInt(&ok);
    // Text such as "abc" fails through ok, and 0 or a negative number through the comparison.
    if (!ok || s.port <= 0)
        fail(QStringLiteral("%1: FB_PORT is not a port number").arg(path));
    s.root = take("FB_ROOT");
    s.lock = take("FB_LOCK");
    s.sysdbaUser = take("FB_SYSDBA_USER");
    s.sysdbaPassword = take("FB_SYSDBA_PASSWORD");
    s.user = take("FB_USER");
    s.userPassword = take("FB_USER_PASSWORD");
    s.pid = take("FB_PID").toLongLong();
    return s;
}

QString TestEnv::serverEntry(const QString& dir)
{
    return server().hostAndPort() + QLatin1Char(':') + dir;
}

QString TestEnv::databasePath(const QString& serverEntry, const QString& code)
{
    // "host/1:/tmp/t" and "A" give "host/1:/tmp/t/datos/A/valmora.fdb"; a plain folder is joined
    // the same way and stays a local path.
    return serverEntry + QStringLiteral("/datos/") + code + QStringLiteral("/valmora.fdb");
}

QString TestEnv::charsetName(Charset charset)
{
    // There is no default, so a compiler can warn when a new Charset is not handled. Win1252
    // leaves the switch for the final return.
    switch (charset) {
    case Charset::None: return QStringLiteral("NONE");
    case Charset::Utf8: return QStringLiteral("UTF8");
    case Charset::Iso8859_1: return QStringLiteral("ISO8859_1");
    case Charset::Win1252: break;
    }
    return QStringLiteral("WIN1252");
}

QString TestEnv::createCompany(const QString& dir, const QString& code, Charset charset,
                               DataSet data, bool viaServer, bool extraColumns, int dialect)
{
    // The path may be resolved by the server, whose working directory need not be this process's.
    const QString absolute = QDir(dir).absolutePath();
    QStringList args;
    QProcessEnvironment env = firebirdEnvironment();
    args << QStringLiteral("--charset") << charsetName(charset) << QStringLiteral("--dialect")
         << QString::number(dialect);
    if (extraColumns)
        args << QStringLiteral("--extra-columns");
    args << QStringLiteral("--data")
         << (data == DataSet::Test   ? QStringLiteral("test")
             : data == DataSet::Demo ? QStringLiteral("demo")
                                     : QStringLiteral("none"));
    if (viaServer) {
        const Server s = server();
        args << QStringLiteral("--server") << s.hostAndPort() << QStringLiteral("--user") << s.sysdbaUser;
        // Through the environment, so the password is not in the process list.
        env.insert(QStringLiteral("ISC_PASSWORD"), s.sysdbaPassword);
    }
    args << absolute << code;
    runProgram(sourceDirectory() + QStringLiteral("/db/create-company"), args, env);
    // The result is an entry for databasePath(), not yet the path of a database.
    return viaServer ? serverEntry(absolute) : absolute;
}

QString TestEnv::createCompanyWithTablesOf(const QString& dir, const QString& code, const QString& owner,
                                          const QString& ownerPassword)
{
    const Server s = server();
    const QString absolute = QDir(dir).absolutePath();
    // Any database of the server reaches its users; the security database
    // keeps them.
    QDir().mkpath(absolute);
    const QString scratch = createCompany(absolute + QStringLiteral("/usuarios"), QStringLiteral("U"), Charset::Win1252,
                                          DataSet::None);
    // The user has to exist before the script below names it as owner of the tables. An existing
    // user gets this password instead of causing an error.
    isql(databasePath(scratch, QStringLiteral("U")),
         QStringLiteral("create or alter user %1 password '%2';").arg(owner, ownerPassword));
    QProcessEnvironment env = firebirdEnvironment();
    // The script needs two passwords here, SYSDBA's and the owner's, so each has its own variable.
    env.insert(QStringLiteral("ISC_PASSWORD"), s.sysdbaPassword);
    env.insert(QStringLiteral("TABLES_OWNER_PASSWORD"), ownerPassword);
    runProgram(sourceDirectory() + QStringLiteral("/db/create-company"),
               {QStringLiteral("--server"), s.hostAndPort(), QStringLiteral("--user"), s.sysdbaUser,
                QStringLiteral("--tables-owner"), owner, absolute, code},
               env);
    return serverEntry(absolute);
}

void TestEnv::isolateEmbeddedEngine()
{
    QDir().mkpath(embeddedLockDirectory());
    // Changes this process's own environment, for connections made inside it. It is the same
    // folder firebirdEnvironment() gives the tools, so both coordinate their locks on an embedded
    // database.
    qputenv("FIREBIRD_LOCK", QFile::encodeName(embeddedLockDirectory()));
}

QString TestEnv::isql(const QString& database, const QString& sql, Login login)
{
    // The connection's character set has to match the conversions on both sides, or accented
    // letters would come back wrong.
    return QString::fromUtf8(isqlBytes(database, sql.toUtf8(), QByteArrayLiteral("UTF8"), login));
}

namespace {

QByteArray runIsql(const QString& database, const QByteArray& sql, const QByteArray& charset, QProcessEnvironment env)
{
    // -q leaves out the banner, and -b stops at the first error with a failing exit code, which
    // runProgram() turns into an exception.
    const QStringList args{QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-ch"),
                           QString::fromLatin1(charset), database};
    QByteArray input = sql;
    // Makes sure that the last statement ends in a complete line.
    if (!input.endsWith('\n'))
        input.append('\n');
    return runProgram(QStringLiteral("isql-fb"), args, env, input).out;
}

} // namespace

QByteArray TestEnv::isqlBytes(const QString& database, const QByteArray& sql,
                              const QByteArray& charset, Login login)
{
    QProcessEnvironment env = firebirdEnvironment();
    // LOGIN matters only for a remote path. The embedded engine checks no password, so a local
    // path gets just the SYSDBA name.
    if (isRemote(database)) {
        const Server s = server();
        env.insert(QStringLiteral("ISC_USER"), s.userName(login));
        env.insert(QStringLiteral("ISC_PASSWORD"), s.password(login));
    } else {
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    }
    return runIsql(database, sql, charset, env);
}

QString TestEnv::isqlAs(const Server& server, const QString& database, const QString& sql)
{
    // The login comes from the server passed in, so server.env is not read and the path is not
    // examined.
    QProcessEnvironment env = firebirdEnvironment();
    env.insert(QStringLiteral("ISC_USER"), server.sysdbaUser);
    env.insert(QStringLiteral("ISC_PASSWORD"), server.sysdbaPassword);
    return QString::fromUtf8(runIsql(database, sql.toUtf8(), QByteArrayLiteral("UTF8"), env));
}

int TestEnv::debtRecords(const QString& stateFolder)
{
    // A missing folder lists no entries and gives 0. Subfolders are not counted, even if named
    // like a record.
    return static_cast<int>(
        QDir(QDir(stateFolder).filePath(QStringLiteral("pendientes"))).entryList({QStringLiteral("*.txt")}, QDir::Files).size());
}
