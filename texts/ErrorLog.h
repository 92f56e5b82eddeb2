#pragma once

#include <QString>
#include <QStringList>

// The error log ERRORES.TXT in the root folder of the current drive: one
// line per reported error, appended, the file open for that line alone.
// Where there are no drive letters, the root folder of the current drive is
// the mount point of the file system that holds the current directory, and
// when that cannot be written the log is
// $XDG_STATE_HOME/modfactura/ERRORES.TXT (~/.local/state/modfactura/),
// whose folder is made private to the user (0700) when missing.
class ErrorLog {
public:
    // Appends "date,time,message" and CR LF to the first of places() that
    // takes it. When none does the line is lost without a word: the report
    // goes on regardless.
    static void append(const QString& message);
    // Where the log may be, in order of preference.
    static QStringList places();
    // The line as written, without its line end, for the given moment.
    static QString line(const QString& message);

    // Lets tests keep the log inside their own folders.
    static void setPathForTesting(const QString& path);
};
