#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A run of the job program in a process of its own: its lines as they come,
// a line to its standard input, its end awaited in slices.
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
    void send(const QByteArray& line);
    // Waits up to ms for the end; true once the program has ended.
    bool waitForEnd(int ms);
    // Ends it at once (SIGKILL).
    void kill();
    bool ended() const { return ended_; }
    // What the program printed, line by line, and its end.
    const QStringList& lines() const { return lines_; }
    // "end CODE", "killed by signal N" or "still running".
    QString end() const;
    // The boxes it would have shown, in order.
    QStringList boxes() const;

private:
    void readLines();

    QProcess process_;
    qint64 pid_ = 0;
    QStringList lines_;
    qsizetype looked_ = 0;
    bool ended_ = false;
};
