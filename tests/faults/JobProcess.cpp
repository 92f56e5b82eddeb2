#include "JobProcess.h"

#include <QDeadlineTimer>

#include <stdexcept>

JobProcess::JobProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    if (!process_.waitForStarted(10000))
        throw std::runtime_error(("cannot start " + program + ": " + process_.errorString()).toStdString());
    pid_ = process_.processId();
}

JobProcess::~JobProcess()
{
    if (!ended_) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

void JobProcess::readLines()
{
    while (process_.canReadLine())
        lines_ << QString::fromUtf8(process_.readLine()).trimmed();
}

bool JobProcess::waitForLine(const QString& line, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        readLines();
        while (looked_ < lines_.size())
            if (lines_[looked_++] == line)
                return true;
        if (ended_ || deadline.hasExpired())
            return false;
        if (!process_.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)))
            && process_.state() == QProcess::NotRunning) {
            readLines();
            ended_ = true;
        }
    }
}

void JobProcess::send(const QByteArray& line)
{
    process_.write(line + '\n');
    process_.waitForBytesWritten(5000);
    process_.closeWriteChannel();
}

bool JobProcess::waitForEnd(int ms)
{
    if (!ended_ && process_.waitForFinished(ms))
        ended_ = true;
    if (ended_) {
        process_.waitForReadyRead(0);
        lines_ << QString::fromUtf8(process_.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& l : lines_)
            l = l.trimmed();
    } else {
        readLines();
    }
    return ended_;
}

void JobProcess::kill()
{
    process_.kill();
}

QString JobProcess::end() const
{
    if (!ended_)
        return QStringLiteral("still running");
    if (process_.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("ended by a signal");
    return QStringLiteral("end %1").arg(process_.exitCode());
}

QStringList JobProcess::boxes() const
{
    QStringList found;
    for (const QString& l : lines_)
        if (l.startsWith(QLatin1String("box: ")))
            found << l.mid(5);
    return found;
}
