#include <ErrorLog.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

TEST(ErrorLogPath, RootOfTheCurrentFileSystem)
{
    // The log sits at the top of the file system that holds the current
    // directory: the folder itself, or one of its ancestors.
    const QString log = ErrorLog::path();
    EXPECT_TRUE(log.endsWith(QStringLiteral("/ERRORES.TXT")));
    const QString root = QFileInfo(log).path();
    EXPECT_TRUE(QDir::current().canonicalPath().startsWith(root)) << root.toStdString();
}

} // namespace
