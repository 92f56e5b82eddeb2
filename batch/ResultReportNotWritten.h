#pragma once

#include <DurableFile.h>
#include <Texts.h>

#include <QString>

#include <exception>

// The run's report could not be written (made, or a row added): the run must
// not go on touching invoices whose outcome would not be told.
class ResultReportNotWritten : public std::exception {
public:
    ResultReportNotWritten(const QString& path, DurableFile::Failure cause)
        : path_(path), cause_(cause), text_(Texts::reportNotWritten(path, cause))
    {
    }
    const QString& path() const { return path_; }
    DurableFile::Failure cause() const { return cause_; }
    // Spanish, as the operator reads it.
    const QString& text() const { return text_; }
    const char* what() const noexcept override { return "the run's report could not be written"; }

private:
    QString path_;
    DurableFile::Failure cause_;
    QString text_;
};
