#include "ResultReport.h"

#include "ResultReportNotWritten.h"

#include <AnsiCodec.h>
#include <DurableFile.h>

#include <QRegularExpression>

#include <string>

struct ResultReport::File {
    QString path;
    ChangeFile::Encoding encoding = ChangeFile::Encoding::Utf8;
    // The list's own outcome column (a report read back as a list): its cell
    // is replaced rather than a second one added.
    qsizetype outcomeColumn = -1;
    qsizetype headerSize = 0;

    // One line as a spreadsheet writes it, in the list's encoding.
    std::string line(const QStringList& cells) const
    {
        QString text;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(';');
            text += quoted(cells[i]);
        }
        text += QStringLiteral("\r\n");
        const QByteArray utf8 = text.toUtf8();
        std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        if (encoding == ChangeFile::Encoding::Windows1252)
            return AnsiCodec::fromUtf8(bytes);
        return bytes;
    }

    static QString quoted(const QString& cell)
    {
        static const QRegularExpression special(QStringLiteral("[;\"\r\n]"));
        if (!cell.contains(special) && cell.trimmed() == cell)
            return cell;
        QString text = cell;
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }

    void append(const std::string& bytes) const
    {
        if (!DurableFile::append(path.toStdString(), bytes))
            throw ResultReportNotWritten(path, DurableFile::lastFailure());
    }
};

QString ResultReport::pathFor(const QString& listPath)
{
    const qsizetype folderEnd = std::max(listPath.lastIndexOf(QLatin1Char('/')), listPath.lastIndexOf(QLatin1Char('\\')));
    const qsizetype nameLength = listPath.size() - folderEnd - 1;
    static const QString extension = QStringLiteral(".csv");
    static const QString suffix = QStringLiteral("-resultado");
    // The list's extension as written ("LISTA.CSV" gives "LISTA-resultado.CSV");
    // a name that is only the extension is a name without one.
    if (nameLength > extension.size() && listPath.endsWith(extension, Qt::CaseInsensitive))
        return listPath.chopped(extension.size()) + suffix + listPath.right(extension.size());
    return listPath + suffix + extension;
}

ResultReport::ResultReport(const QString& listPath, const QStringList& header, ChangeFile::Encoding encoding)
    : file_(std::make_unique<File>())
{
    file_->path = pathFor(listPath);
    file_->encoding = encoding;
    file_->headerSize = header.size();
    QStringList cells = header;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (ChangeFile::columnOf(header[i]) == ChangeFile::Column::Resultado)
            file_->outcomeColumn = i;
    if (file_->outcomeColumn < 0)
        cells.append(ChangeFile::outcomeColumnName());
    std::string bytes = encoding == ChangeFile::Encoding::Utf8WithMark ? std::string("\xEF\xBB\xBF") : std::string();
    bytes += file_->line(cells);
    if (!DurableFile::write(file_->path.toStdString(), bytes))
        throw ResultReportNotWritten(file_->path, DurableFile::lastFailure());
}

ResultReport::~ResultReport() = default;

const QString& ResultReport::path() const
{
    return file_->path;
}

void ResultReport::write(const Change& change, const QString& outcome)
{
    // One line per row, whatever the database's words were.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    const QString said = QString(outcome).replace(breaks, QStringLiteral(" ")).trimmed();
    QStringList cells = change.cells;
    // A row made by hand, short of the list's cells, still has its outcome
    // in the outcome's column.
    while (cells.size() < file_->headerSize)
        cells.append(QString());
    if (file_->outcomeColumn >= 0)
        cells[file_->outcomeColumn] = said;
    else
        cells.append(said);
    file_->append(file_->line(cells));
}
