#pragma once

#include <QString>

// The error log ERRORES.TXT in the root folder of the current drive: one
// line per reported error, appended, the file open for that line alone.
// Where there are no drive letters, the root folder of the current drive is
// the mount point of the file system that holds the current directory.
class ErrorLog {
public:
    // Appends "date,time,message" and CR LF. A log that cannot be written
    // loses the line without a word: the report goes on regardless.
    static void append(const QString& message);
    static QString path();
    // The line as written, without its line end, for the given moment.
    static QString line(const QString& message);

    // Lets tests keep the log inside their own folders.
    static void setPathForTesting(const QString& path);
};
