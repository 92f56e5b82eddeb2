/*
 * Exercises the report that gives each row of a change list its outcome: where it is put, what its
 * bytes are, when they reach the disk and what is thrown when it cannot be made. The tests parse a
 * list from bytes in memory, open a ResultReport with that list's header and encoding, and write
 * its rows one at a time. They then check the file itself, either byte for byte or by parsing it
 * again as a ChangeFile.
 */
#include <ChangeFile.h>
#include <DurableFile.h>
#include <ResultReport.h>
#include <ResultReportNotWritten.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ResultReport, LivesBesideTheList)
{
    // A final .csv stays last with its letter case kept, so LISTA.CSV gives LISTA-resultado.CSV;
    // any other name gets the whole "-resultado.csv" appended. A .csv in a folder's name does not
    // count, nor does a file name that is nothing but ".csv".
    const struct {
        const char* list;
        const char* report;
    } cases[] = {
        {"cambios.csv", "cambios-resultado.csv"},
        {"/datos/enero/LISTA.CSV", "/datos/enero/LISTA-resultado.CSV"},
        {"a.b.csv", "a.b-resultado.csv"},
        {"cambios", "cambios-resultado.csv"},
        {"cambios.txt", "cambios.txt-resultado.csv"},
        {"dir.csv/cambios", "dir.csv/cambios-resultado.csv"},
        {"/datos/.csv", "/datos/.csv-resultado.csv"},
        {"C:\\datos\\cambios.csv", "C:\\datos\\cambios-resultado.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultReport::pathFor(QString::fromUtf8(c.list)), QString::fromUtf8(c.report)) << c.list;
}

// The bytes are taken by value because QBuffer needs an array it can point to and modify, while
// callers pass const ones.
ChangeFile readBytes(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ChangeFile::read(buffer);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An ASSERT cannot be used in a function that returns a value, so after a failed open the test
    // goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The report of a list, in the list's form, reads back as a list with the
// same rows and each row's outcome.
TEST(ResultReport, ReadsBackAsTheListWithItsOutcomes)
{
    const struct {
        const char* name;
        QByteArray list;
        // The header keeps the list's own spelling, mark and encoding, but lines end in \r\n even
        // where the list used \n.
        QByteArray reportStarts;
    } cases[] = {
        {"UTF-8", "Prefijo;Número;vendedor\nFV;1;\"Pérez; Ana\"\nFV;2;\"Ana \"\"A\"\"\"\n", "Prefijo;Número;vendedor;resultado\r\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFprefijo;numero;vendedor\r\nFV;1;Peña\r\nFV;2;x\r\n",
         "\xEF\xBB\xBFprefijo;numero;vendedor;resultado\r\n"},
        {"Windows-1252", "prefijo;n\xFAmero;vendedor\r\nFV;1;Pe\xF1" "a\r\nFV;2;x\r\n",
         "prefijo;n\xFAmero;vendedor;resultado\r\n"},
    };
    // Indexed by row, so a case's list may have no more than two rows. The second text holds the
    // separator, quotes and a line break, which would split the row if written raw.
    const QStringList outcomes = {QStringLiteral("escrita"),
                                  QStringLiteral("rechazada: otro usuario la cambió; \"FV2\"\nen la base")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString listPath = folder.filePath(QStringLiteral("cambios.csv"));
        const ChangeFile list = readBytes(c.list);
        {
            // The block ends the report's life before its file is read back.
            ResultReport report(listPath, list.header(), list.encoding());
            for (std::size_t i = 0; i < list.changes().size(); ++i)
                report.write(list.changes()[i], outcomes[static_cast<qsizetype>(i)]);
        }
        const QByteArray bytes = fileBytes(folder.filePath(QStringLiteral("cambios-resultado.csv")));
        EXPECT_TRUE(bytes.startsWith(c.reportStarts)) << bytes.toStdString();
        const ChangeFile back = readBytes(bytes);
        EXPECT_EQ(back.encoding(), list.encoding());
        EXPECT_EQ(back.header(), list.header() + QStringList{QStringLiteral("resultado")});
        // Stops here on a mismatch, since the checks below index both lists by row.
        ASSERT_EQ(back.changes().size(), list.changes().size());
        for (std::size_t i = 0; i < list.changes().size(); ++i) {
            EXPECT_EQ(back.changes()[i].line, list.changes()[i].line);
            EXPECT_EQ(back.changes()[i].vendedor, list.changes()[i].vendedor);
            // The row read back has one cell more, the outcome, so only the list's own columns are
            // compared.
            EXPECT_EQ(back.changes()[i].cells.mid(0, list.header().size()), list.changes()[i].cells);
        }
        // The database's words on one line, so that a row is a line.
        EXPECT_EQ(back.changes()[1].cells.back(),
                  QStringLiteral("rechazada: otro usuario la cambió; \"FV2\" en la base"));
    }
}

TEST(ResultReport, AReportOfAReportKeepsOneOutcomeColumn)
{
    QTemporaryDir folder;
    const QString listPath = folder.filePath(QStringLiteral("cambios-resultado.csv"));
    // The list already ends in a resultado column: its old "rechazada: x" is replaced by the new
    // outcome, with no fifth column added.
    const ChangeFile list = readBytes("prefijo;numero;vence;resultado\nFV;1;1/1/2027;rechazada: x\n");
    {
        ResultReport report(listPath, list.header(), list.encoding());
        EXPECT_EQ(report.path(), folder.filePath(QStringLiteral("cambios-resultado-resultado.csv")));
        report.write(list.changes().front(), QStringLiteral("escrita"));
        // A row made by hand, with no cells: its outcome still in its column.
        report.write(Change(), QStringLiteral("sin cambios"));
    }
    EXPECT_EQ(fileBytes(folder.filePath(QStringLiteral("cambios-resultado-resultado.csv"))),
              QByteArray("prefijo;numero;vence;resultado\r\nFV;1;1/1/2027;escrita\r\n;;;sin cambios\r\n"));
}

TEST(ResultReport, EachRowIsOnTheDiskBeforeWriteReturns)
{
    QTemporaryDir folder;
    const QString listPath = folder.filePath(QStringLiteral("cambios.csv"));
    const std::string reportPath = ResultReport::pathFor(listPath).toStdString();
    const ChangeFile list = readBytes("prefijo;numero;vence\nFV;1;\nFV;2;\n");
    int flushes = 0;
    DurableFile::setFlushWatcher([&](DurableFile::Flushed what, const std::string& path) {
        // Compares only the start of the path, so a file whose name extends the report's counts
        // too; flushes of anything but a file do not.
        if (what == DurableFile::Flushed::File && path.rfind(reportPath, 0) == 0)
            ++flushes;
    });
    ResultReport report(listPath, list.header(), list.encoding());
    // The heading is flushed by the constructor, before any row; each write then adds exactly one
    // flush.
    EXPECT_EQ(flushes, 1);
    report.write(list.changes()[0], QStringLiteral("escrita"));
    EXPECT_EQ(flushes, 2);
    // Read while the report is still open, so the row cannot be waiting for its destructor.
    EXPECT_EQ(fileBytes(QString::fromStdString(reportPath)),
              QByteArray("prefijo;numero;vence;resultado\r\nFV;1;;escrita\r\n"));
    report.write(list.changes()[1], QStringLiteral("sin cambios"));
    EXPECT_EQ(flushes, 3);
    // The watcher refers to this test's locals and is set for the whole class, so it is replaced
    // before they go out of scope.
    DurableFile::setFlushWatcher({});
}

TEST(ResultReport, AReportThatCannotBeWrittenIsSaidInSpanish)
{
    QTemporaryDir folder;
    const QString listPath = folder.filePath(QStringLiteral("no-hay-carpeta/cambios.csv"));
    const ChangeFile list = readBytes("prefijo;numero;vence\nFV;1;\n");
    try {
        // The temporary folder exists but its subfolder does not, so the constructor itself must
        // throw, before any row is written.
        ResultReport report(listPath, list.header(), list.encoding());
        FAIL() << "a report in no folder was taken as written";
    } catch (const ResultReportNotWritten& notWritten) {
        EXPECT_EQ(notWritten.path(), ResultReport::pathFor(listPath));
        EXPECT_TRUE(notWritten.text().startsWith(QStringLiteral("No se pudo escribir el informe")))
            << notWritten.text().toStdString();
    }
}

} // namespace
