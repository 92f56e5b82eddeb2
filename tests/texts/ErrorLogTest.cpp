#include <ErrorLog.h>
#include <SmallFileSystem.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ErrorLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("ERRORES.TXT"));
        ErrorLog::setPathForTesting(path);
    }
    void TearDown() override
    {
        ErrorLog::setPathForTesting({});
        QLocale::setDefault(QLocale::c());
    }
    QByteArray contents() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(ErrorLogTest, CreatedThenAppendedLineByLine)
{
    ErrorLog::append(QStringLiteral("primero"));
    ErrorLog::append(QStringLiteral("uno, dos"));
    ErrorLog::append(QStringLiteral("línea\nsegunda"));
    const QList<QByteArray> lines = contents().split('\n');
    ASSERT_EQ(lines.size(), 5); // four line ends, the last one closing the file
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    for (const QByteArray& l : {lines[0], lines[1], lines[2]})
        EXPECT_TRUE(QString::fromLocal8Bit(l).startsWith(today + QLatin1Char(','))) << l.toStdString();
    EXPECT_TRUE(lines[0].endsWith(",primero\r"));
    // Nothing is quoted or escaped: a comma stays, a line break splits the entry.
    EXPECT_TRUE(lines[1].endsWith(",uno, dos\r"));
    EXPECT_TRUE(QString::fromLocal8Bit(lines[2]).endsWith(QStringLiteral(",línea")));
    EXPECT_EQ(lines[3], "segunda\r");
    EXPECT_TRUE(lines[4].isEmpty());
}

TEST_F(ErrorLogTest, LineIsDateTimeMessage)
{
    // 5/3/2011 09:41:07 under Spanish settings reads "5/3/11,9:41:07" and so on:
    // what matters is date, comma, time with seconds and no time zone, comma.
    const QString line = ErrorLog::line(QStringLiteral("x"));
    const QStringList parts = line.split(QLatin1Char(','));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].count(QLatin1Char(':')), 2) << parts[1].toStdString();
    EXPECT_FALSE(parts[1].contains(QLatin1Char(' '))) << parts[1].toStdString();
    EXPECT_EQ(parts[2], QStringLiteral("x"));
}

TEST_F(ErrorLogTest, UnwritableLogLosesTheLineQuietly)
{
    ErrorLog::setPathForTesting(dir.filePath(QStringLiteral("no/such/folder/ERRORES.TXT")));
    EXPECT_NO_THROW(ErrorLog::append(QStringLiteral("perdido")));
}

TEST(ErrorLogPath, RootOfTheCurrentFileSystemFirst)
{
    // The log sits at the top of the file system that holds the current
    // directory: the folder itself, or one of its ancestors.
    const QStringList places = ErrorLog::places();
    ASSERT_FALSE(places.isEmpty());
    EXPECT_TRUE(places[0].endsWith(QStringLiteral("/ERRORES.TXT")));
    const QString root = QFileInfo(places[0]).path();
    EXPECT_TRUE(QDir::current().canonicalPath().startsWith(root)) << root.toStdString();
}

// Where the line lands, run from a folder of a given file system: the
// root of that file system when it can be written, the state folder when
// it cannot.
class ErrorLogPlaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.isValid());
        home = QDir::currentPath();
        oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
        stateLog = state.filePath(QStringLiteral("modfactura/ERRORES.TXT"));
    }
    void TearDown() override
    {
        QDir::setCurrent(home);
        if (oldState.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", oldState);
    }
    static bool holds(const QString& path, const QByteArray& text)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
    }
    static bool isMountPoint(const QString& dir)
    {
        struct stat here {}, up {};
        return ::stat(QFile::encodeName(dir).constData(), &here) == 0
            && ::stat(QFile::encodeName(QFileInfo(dir).path()).constData(), &up) == 0 && here.st_dev != up.st_dev;
    }

    QTemporaryDir state;
    QString home;
    QByteArray oldState;
    QString stateLog;
};

TEST_F(ErrorLogPlaceTest, UnwritableFileSystemSendsTheLineToTheStateFolder)
{
    // /proc takes no new files, whoever runs the test.
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/proc/self")));
    ASSERT_TRUE(isMountPoint(QStringLiteral("/proc")));
    const QByteArray text = "sin raiz " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    ErrorLog::append(QString::fromUtf8(text));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/ERRORES.TXT")));
    EXPECT_TRUE(holds(stateLog, text));
}

// The root of a full disk opens the log and then refuses the line: the
// line is not lost, the state folder takes it.
TEST_F(ErrorLogPlaceTest, FullFileSystemSendsTheLineToTheStateFolder)
{
    SmallFileSystem full;
    if (!full.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    const QString inside = QString::fromStdString(full.path()) + QStringLiteral("/trabajo");
    ASSERT_TRUE(QDir().mkpath(inside));
    ASSERT_TRUE(full.fill());
    ASSERT_TRUE(QDir::setCurrent(inside));
    const QString rootLog = QString::fromStdString(full.path()) + QStringLiteral("/ERRORES.TXT");
    ASSERT_EQ(ErrorLog::places().value(0), rootLog);
    const QByteArray text = "disco lleno " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    ErrorLog::append(QString::fromUtf8(text));
    ASSERT_TRUE(QDir::setCurrent(home)); // before the file system goes
    EXPECT_FALSE(holds(rootLog, text));
    EXPECT_TRUE(holds(stateLog, text));
}

TEST_F(ErrorLogPlaceTest, StateFolderItMakesIsTheUsersAlone)
{
    // It also holds the history of the saves: no umask opens it to others.
    const mode_t old = ::umask(0);
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/proc/self")));
    ErrorLog::append(QStringLiteral("carpeta privada"));
    ::umask(old);
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(stateLog).path()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(ErrorLogPlaceTest, WritableRootStillGetsTheLine)
{
    // A file system of its own that the test may write at the top of.
    const QString root = QStringLiteral("/dev/shm");
    if (!isMountPoint(root) || !QFileInfo(root).isWritable())
        GTEST_SKIP() << "no writable file system mounted at /dev/shm";
    QTemporaryDir inside(root + QStringLiteral("/errorlog-XXXXXX"));
    ASSERT_TRUE(inside.isValid());
    const QString rootLog = root + QStringLiteral("/ERRORES.TXT");
    const bool existed = QFile::exists(rootLog);
    ASSERT_TRUE(QDir::setCurrent(inside.path()));
    const QByteArray text = "en la raiz " + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    ErrorLog::append(QString::fromUtf8(text));
    const bool there = holds(rootLog, text);
    if (!existed)
        QFile::remove(rootLog);
    EXPECT_TRUE(there);
    EXPECT_FALSE(QFile::exists(stateLog));
}

} // namespace
