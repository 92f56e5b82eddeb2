/*
 * Runs a child program and turns its standard output into two parallel lists, the text of the
 * lines and the moment printed before each. Output is read only inside the waiting calls, so the
 * answers drawn from those lists cover what has been collected so far. The end of the process is
 * likewise noticed only while waiting.
 */
#include "JobProcess.h"

#include <QDeadlineTimer>

#include <stdexcept>

JobProcess::JobProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    process_.setProcessEnvironment(environment);
    // Standard error goes to the parent's own, so it never mixes with the lines parsed here.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    if (!process_.waitForStarted(10000))
        throw std::runtime_error(("cannot start " + program + ": " + process_.errorString()).toStdString());
    // Kept because QProcess reports 0 once the process has ended.
    pid_ = process_.processId();
}

JobProcess::~JobProcess()
{
    if (!ended_) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

void JobProcess::take(const QByteArray& raw)
{
    QString line = QString::fromUtf8(raw).trimmed();
    qint64 at = -1;
    if (line.startsWith(QLatin1Char('@'))) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        bool ok = false;
        // "@1532 box: x" has its space at 5: the four characters from 1 give 1532, and the text
        // kept is "box: x".
        const qint64 ms = line.mid(1, space < 0 ? -1 : space - 1).toLongLong(&ok);
        if (ok) {
            at = ms;
            line = space < 0 ? QString() : line.mid(space + 1);
        }
    }
    lines_ << line;
    at_.push_back(at);
}

void JobProcess::readLines()
{
    while (process_.canReadLine())
        take(process_.readLine());
}

bool JobProcess::waitForLine(const QString& line, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        readLines();
        // The position outlives the call: a line passed over here is not matched by a later wait,
        // so waits must follow the order of printing.
        while (looked_ < lines_.size())
            if (lines_[looked_++] == line)
                return true;
        if (ended_ || deadline.hasExpired())
            return false;
        if (!process_.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)))
            && process_.state() == QProcess::NotRunning) {
            readLines();
            // The loop goes round once more, so that the last lines are compared before it returns
            // false.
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

void JobProcess::tell(const QByteArray& line)
{
    if (process_.state() != QProcess::Running)
        return;
    process_.write(line + '\n');
    process_.waitForBytesWritten(5000);
}

bool JobProcess::waitForEnd(int ms)
{
    if (!ended_ && process_.waitForFinished(ms))
        ended_ = true;
    if (ended_) {
        process_.waitForReadyRead(0);
        // Takes everything left, including a last line without a newline, which canReadLine would
        // not report.
        for (const QByteArray& raw : process_.readAllStandardOutput().split('\n'))
            if (!raw.trimmed().isEmpty())
                take(raw);
    } else {
        readLines();
    }
    return ended_;
}

void JobProcess::kill()
{
    // Does not wait: ended() stays false until a later wait sees the process gone.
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

qint64 JobProcess::answerDelay(const QString& moment) const
{
    const qsizetype from = lines_.indexOf(moment);
    if (from < 0 || at_[from] < 0)
        return -1;
    for (qsizetype i = from + 1; i < lines_.size(); ++i) {
        const QString& l = lines_[i];
        // Lines without a moment are skipped: MOMENT at 1500 and a box at 1730 give 230.
        if (at_[i] >= 0
            && (l.startsWith(QLatin1String("box: ")) || l.startsWith(QLatin1String("shown: "))
                || l.startsWith(QLatin1String("end "))))
            return at_[i] - at_[from];
    }
    return -1;
}

QStringList JobProcess::boxes() const
{
    QStringList found;
    for (const QString& l : lines_)
        if (l.startsWith(QLatin1String("box: ")))
            found << l.mid(5);
    return found;
}
