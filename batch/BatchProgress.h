#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

// How far a run is, told as it goes: on a terminal one line rewritten in
// place (done of total, the invoice under way, the time left); to a file or
// a pipe one line per invoice with its outcome, nothing rewritten.
class BatchProgress {
public:
    BatchProgress(std::FILE* out, bool terminal, int total);

    void starting(int done, const QString& invoice);
    void finished(int done, const QString& invoice, const QString& outcome);
    // A line of its own that the progress line must not cover.
    void say(const QString& line);
    // Leaves the progress line where it stands, ended.
    void end();

private:
    void write(const QString& text);

    std::FILE* out_;
    bool terminal_;
    int total_;
    bool lineOpen_ = false;
    QElapsedTimer clock_;
};
