#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// A run of the job program in a process of its own: its lines as they come,
// with the moment each was printed (the job's "@MS " before each line, by
// its own clock), lines to its standard input, its end awaited in slices.
class JobProcess {
public:
    JobProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    ~JobProcess();
    JobProcess(const JobProcess&) = delete;
    JobProcess& operator=(const JobProcess&) = delete;

    qint64 pid() const { return pid_; }
    // Waits up to ms for a line reading exactly LINE; false when the
    // program ended or the time ran out first.
    bool waitForLine(const QString& line, int ms);
    // LINE, and the end of its standard input.
    void send(const QByteArray& line);
    // LINE, its standard input left open for more; nothing once the
    // program has ended.
    void tell(const QByteArray& line);
    // Waits up to ms for the end; true once the program has ended.
    bool waitForEnd(int ms);
    // Ends it at once (SIGKILL).
    void kill();
    bool ended() const { return ended_; }
    // What the program printed, line by line (without the moments).
    const QStringList& lines() const { return lines_; }
    // Milliseconds from the line MOMENT to the next line that answers the
    // operator (a box, what the window shows after a lookup, or the
    // program's end); -1 when MOMENT never came or nothing answered it.
    qint64 answerDelay(const QString& moment) const;
    // "end CODE", "killed by signal N" or "still running".
    QString end() const;
    // The boxes it would have shown, in order.
    QStringList boxes() const;

private:
    void readLines();
    void take(const QByteArray& raw);

    QProcess process_;
    qint64 pid_ = 0;
    QStringList lines_;
    std::vector<qint64> at_; // each line's moment, -1 for a line without one
    qsizetype looked_ = 0;
    bool ended_ = false;
};
