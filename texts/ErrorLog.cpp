#include "ErrorLog.h"

#include <DurableFile.h>
#include <LogFile.h>
#include <StateFolder.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <string_view>

namespace {

QString g_pathOverride;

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
    QStringList out{QDir(QString::fromStdString(LogFile::rootOfCurrentDrive())).filePath(name)};
#ifndef Q_OS_WIN
    // An ordinary user may not write at the top of a file system (for one
    // working on the root file system that is "/"): the user's own state
    // folder takes the line then.
    const QString state = QString::fromStdString(StateFolder::path());
    if (!state.isEmpty())
        out << QDir(state).filePath(name);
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
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const QStringList candidates = places();
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // The state folder is made when it is first needed, the user's
        // alone: it also holds the history of the saves.
        if (i > 0)
            DurableFile::makeFolder(QFileInfo(candidates[i]).path().toStdString());
        if (LogFile::append(candidates[i].toStdString(), text))
            return;
    }
}

void ErrorLog::setPathForTesting(const QString& path)
{
    g_pathOverride = path;
}
