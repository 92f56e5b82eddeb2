#include "ErrorLog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_pathOverride;

QString rootOfCurrentDrive()
{
#ifdef Q_OS_WIN
    return QDir::current().rootPath();
#else
    // Walk up from the current directory while the parent lies on the same
    // file system: where it stops is the mount point.
    QString dir = QDir::current().canonicalPath();
    struct stat here {};
    if (dir.isEmpty() || ::stat(QFile::encodeName(dir).constData(), &here) != 0)
        return QStringLiteral("/");
    while (dir != QLatin1String("/")) {
        const QString parent = QFileInfo(dir).path();
        struct stat up {};
        if (::stat(QFile::encodeName(parent).constData(), &up) != 0 || up.st_dev != here.st_dev)
            break;
        dir = parent;
    }
    return dir;
#endif
}

QString longTime(const QTime& time)
{
    // The regional long time, without the time zone Qt adds to it.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral(R"(\s*\(?t+\)?)"));
    format.remove(zone);
    return QLocale().toString(time, format.trimmed());
}

} // namespace

QStringList ErrorLog::places()
{
    if (!g_pathOverride.isEmpty())
        return {g_pathOverride};
    const QString name = QStringLiteral("ERRORES.TXT");
    QStringList out{QDir(rootOfCurrentDrive()).filePath(name)};
#ifndef Q_OS_WIN
    // An ordinary user may not write at the top of a file system (for one
    // working on the root file system that is "/"): the user's own state
    // folder takes the line then. A relative XDG_STATE_HOME is ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    out << QDir(state).filePath(QStringLiteral("modfactura/") + name);
#endif
    return out;
}

QString ErrorLog::line(const QString& message)
{
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    const QString time = longTime(QTime::currentTime());
    return date + QLatin1Char(',') + time + QLatin1Char(',') + message;
}

void ErrorLog::append(const QString& message)
{
    const QByteArray bytes = (line(message) + QStringLiteral("\r\n")).toLocal8Bit();
    const QStringList candidates = places();
    int fd = -1;
    for (qsizetype i = 0; fd < 0 && i < candidates.size(); ++i) {
        // The state folder is made when it is first needed.
        if (i > 0)
            QDir().mkpath(QFileInfo(candidates[i]).path());
        fd = ::open(QFile::encodeName(candidates[i]).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

void ErrorLog::setPathForTesting(const QString& path)
{
    g_pathOverride = path;
}
