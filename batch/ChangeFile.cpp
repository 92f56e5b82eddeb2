#include "ChangeFile.h"

#include "ChangeFileRefused.h"

#include <AnsiCodec.h>
#include <Texts.h>

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>

#include <csv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// No cell of a list (an invoice's prefix or number, a date, a salesperson's
// code or name) comes near this; a longer one is refused.
constexpr int kCellLimit = 1000;
// The cells kept of one line: a header has at most five, so a line with more
// is refused whatever they hold, and only their number is needed.
constexpr std::size_t kCellsKept = 16;
// The most of one unfinished cell the CSV reader may hold: past it the rest
// of the file is not read (quotes never closed would make it the whole file).
constexpr std::size_t kOpenCellLimit = 64 * 1024;

// A line as the CSV reader gives it, before its bytes are known to be UTF-8
// or Windows-1252: that is only known once the whole file is read.
struct RawRow {
    int line = 0;
    int fields = 0;
    std::vector<QByteArray> cells; // the first kCellsKept
    int tooLongColumn = 0;         // the first cell past kCellLimit
    int quotesColumn = 0;          // quotes out of place
    bool quotesNotClosed = false;
};

// Collects the refusals in the order they are found (line by line), up to
// the listed number; the rest are counted.
class Refusals {
public:
    void add(int line, int column, const QString& text)
    {
        if (static_cast<int>(listed_.size()) < ChangeFile::refusalsListed) {
            listed_.push_back({line, column, text});
            return;
        }
        if (leftOut_++ == 0)
            firstLeftOut_ = line;
    }
    bool any() const { return !listed_.empty(); }
    [[noreturn]] void raise()
    {
        if (leftOut_ > 0)
            listed_.push_back({firstLeftOut_, 0, Texts::listMoreRefusals(leftOut_)});
        throw ChangeFileRefused(std::move(listed_));
    }

private:
    std::vector<ChangeFileRefused::Refusal> listed_;
    int leftOut_ = 0;
    int firstLeftOut_ = 0;
};

// No blank is trimmed by the CSV reader: a blank before a quote would make
// it part of an unquoted cell; cells are trimmed once decoded.
int noSpace(unsigned char)
{
    return 0;
}

// libcsv's parser, its buffer freed with it. Strict: quotes out of place
// are refused, and so are quotes still open at the end.
class CsvParser {
public:
    CsvParser() { init(); }
    ~CsvParser() { csv_free(&parser_); }
    CsvParser(const CsvParser&) = delete;
    CsvParser& operator=(const CsvParser&) = delete;

    csv_parser* get() { return &parser_; }
    // A fresh parser, at the start of a line.
    void reset()
    {
        csv_free(&parser_);
        init();
    }

private:
    void init()
    {
        std::memset(&parser_, 0, sizeof parser_);
        if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0)
            throw std::bad_alloc();
        csv_set_delim(&parser_, ';');
        csv_set_space_func(&parser_, noSpace);
    }
    csv_parser parser_;
};

// Splits the bytes into lines of cells. Lines are counted as an editor
// counts them (LF, CRLF or a lone CR ends one); a row begins at its first
// byte, and a quoted cell may carry it over several lines.
class RowReader {
public:
    // Feeds the next bytes of the file.
    void feed(const char* data, std::size_t size)
    {
        std::size_t i = 0;
        while (i < size && !stopped_) {
            const char b = data[i];
            if (pendingCr_) {
                pendingCr_ = false;
                if (b != '\n')
                    ++line_;
            }
            if (skipping_) {
                // The rest of a line refused for its quotes.
                ++i;
                if (isLineEnd(b)) {
                    endOfLine(b);
                    skipping_ = false;
                    finishRow();
                }
                continue;
            }
            // Up to and including the next line end: the reader's callbacks
            // then all belong to the current line.
            const void* found = std::memchr(data + i, '\n', size - i);
            std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
            if (const void* cr = std::memchr(data + i, '\r', end - i))
                end = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
            const std::size_t segmentEnd = end < size ? end + 1 : size;
            if (!inRow_ && !isLineEnd(b)) {
                inRow_ = true;
                row_.line = line_;
            }
            const std::size_t length = segmentEnd - i;
            calledBack_ = false;
            const std::size_t parsed = csv_parse(parser_.get(), data + i, length, onField, onRow, this);
            if (parsed < length) {
                // Quotes out of place at data[i + parsed] (never a line end):
                // the line is refused and the reader starts again after it.
                row_.quotesColumn = row_.fields + 1;
                parser_.reset();
                openCell_ = 0;
                skipping_ = true;
                i += parsed;
                continue;
            }
            // The cell under way: counted from the segment of the last cell
            // or row read, so within a chunk's bytes of its true length.
            openCell_ = calledBack_ ? 0 : openCell_ + length;
            if (openCell_ > kOpenCellLimit) {
                row_.tooLongColumn = row_.fields + 1;
                stop(true);
                return;
            }
            endOfLine(data[segmentEnd - 1]);
            i = segmentEnd;
        }
    }

    // The end of the file.
    void finish()
    {
        if (stopped_)
            return;
        if (skipping_) {
            finishRow();
            return;
        }
        if (csv_fini(parser_.get(), onField, onRow, this) != 0) {
            row_.quotesNotClosed = true;
            row_.quotesColumn = row_.fields + 1;
            finishRow();
        }
    }

    // The file is not read further. The row under way is kept when it is
    // what stopped the reading; else it is cut short and not the file's.
    void stop(bool keepRow = false)
    {
        if (!stopped_ && inRow_ && keepRow)
            finishRow();
        stopped_ = true;
    }

    int line() const { return inRow_ ? row_.line : line_; }
    std::vector<RawRow>& rows() { return rows_; }

private:
    static bool isLineEnd(char b) { return b == '\n' || b == '\r'; }

    void endOfLine(char last)
    {
        if (last == '\n')
            ++line_;
        else if (last == '\r')
            pendingCr_ = true;
    }

    void finishRow()
    {
        rows_.push_back(std::move(row_));
        row_ = RawRow();
        inRow_ = false;
    }

    static void onField(void* bytes, std::size_t size, void* self)
    {
        auto* reader = static_cast<RowReader*>(self);
        reader->calledBack_ = true;
        RawRow& row = reader->row_;
        ++row.fields;
        if (size > static_cast<std::size_t>(kCellLimit)) {
            if (row.tooLongColumn == 0)
                row.tooLongColumn = row.fields;
            if (row.cells.size() < kCellsKept)
                row.cells.emplace_back();
            return;
        }
        if (row.cells.size() < kCellsKept)
            row.cells.emplace_back(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    }

    static void onRow(int, void* self)
    {
        auto* reader = static_cast<RowReader*>(self);
        reader->calledBack_ = true;
        reader->finishRow();
    }

    CsvParser parser_;
    std::vector<RawRow> rows_;
    RawRow row_;
    int line_ = 1;
    bool inRow_ = false;
    bool pendingCr_ = false;
    bool skipping_ = false;
    bool stopped_ = false;
    bool calledBack_ = false;
    std::size_t openCell_ = 0;
};

// The five bytes Windows-1252 leaves without a character.
bool undefinedInWindows1252(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

std::string_view view(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// A due date as a Spanish spreadsheet writes it: day/month/year, the year
// with its four digits. A two-digit year is refused rather than guessed: a
// list may move hundreds of invoices at once.
std::optional<QDate> dayMonthYear(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString columnKey(const QString& headerCell)
{
    const QString decomposed = headerCell.trimmed().normalized(QString::NormalizationForm_D);
    QString key;
    key.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            key.append(c);
    return key.toCaseFolded();
}

// What the rows read say, once the whole file is read and its encoding is
// known: the list, or every refusal (with the one that stopped the reading).
struct Decoded {
    QStringList header;
    std::vector<Change> changes;
    ChangeFile::Encoding encoding = ChangeFile::Encoding::Utf8;
};

Decoded decoded(std::vector<RawRow>& rows, bool mark, const std::optional<ChangeFileRefused::Refusal>& stoppedBy)
{
    Refusals refusals;
    const auto refuseAndRaise = [&]() {
        if (stoppedBy)
            refusals.add(stoppedBy->line, stoppedBy->column, stoppedBy->text);
        refusals.raise();
    };
    Decoded file;
    bool utf8 = true;
    for (const RawRow& row : rows)
        for (const QByteArray& cell : row.cells)
            utf8 = utf8 && AnsiCodec::isUtf8(view(cell));
    file.encoding = mark ? ChangeFile::Encoding::Utf8WithMark : utf8 ? ChangeFile::Encoding::Utf8 : ChangeFile::Encoding::Windows1252;

    // A row's cells as text, trimmed; false (and the refusals) when one has
    // bytes of no character.
    const auto decode = [&](const RawRow& row, QStringList& cells) {
        bool fine = true;
        cells.reserve(static_cast<qsizetype>(row.cells.size()));
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            const QByteArray& bytes = row.cells[i];
            const int column = static_cast<int>(i) + 1;
            if (file.encoding != ChangeFile::Encoding::Windows1252) {
                if (!AnsiCodec::isUtf8(view(bytes))) {
                    refusals.add(row.line, column, Texts::listNotUtf8AfterMark());
                    fine = false;
                }
                cells.append(QString::fromUtf8(bytes).trimmed());
                continue;
            }
            for (char b : bytes) {
                if (undefinedInWindows1252(static_cast<unsigned char>(b))) {
                    refusals.add(row.line, column, Texts::listByteNotWindows1252(static_cast<unsigned char>(b)));
                    fine = false;
                    break;
                }
            }
            const std::string text = AnsiCodec::toUtf8(view(bytes));
            cells.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed());
        }
        return fine;
    };

    if (rows.empty()) {
        if (!stoppedBy)
            refusals.add(1, 0, Texts::listEmpty());
        refuseAndRaise();
    }

    // The header.
    const RawRow& head = rows.front();
    std::array<int, 5> position; // of each Column but Unknown, from 0; -1 when absent
    position.fill(-1);
    bool headerFine = false;
    if (head.quotesColumn != 0) {
        refusals.add(head.line, head.quotesColumn,
                     head.quotesNotClosed ? Texts::listQuotesNotClosed() : Texts::listQuotesMisplaced());
    } else if (head.fields > static_cast<int>(kCellsKept)) {
        refusals.add(head.line, 0, Texts::listTooManyColumns(head.fields));
    } else if (head.tooLongColumn != 0) {
        refusals.add(head.line, head.tooLongColumn, Texts::listCellTooLong(kCellLimit));
    } else if (decode(head, file.header)) {
        headerFine = true;
        for (int i = 0; i < file.header.size(); ++i) {
            const QString& name = file.header[i];
            const ChangeFile::Column column = ChangeFile::columnOf(name);
            if (name.isEmpty()) {
                refusals.add(head.line, i + 1, Texts::listColumnUnnamed());
                headerFine = false;
            } else if (column == ChangeFile::Column::Unknown) {
                refusals.add(head.line, i + 1, Texts::listColumnUnknown(name));
                headerFine = false;
            } else if (int& at = position[static_cast<std::size_t>(column)]; at >= 0) {
                refusals.add(head.line, i + 1, Texts::listColumnRepeated(name, at + 1));
                headerFine = false;
            } else {
                at = i;
            }
        }
        const auto at = [&](ChangeFile::Column column) { return position[static_cast<std::size_t>(column)]; };
        for (ChangeFile::Column column : {ChangeFile::Column::Prefijo, ChangeFile::Column::Numero}) {
            if (at(column) < 0) {
                refusals.add(head.line, 0,
                             Texts::listColumnMissing(column == ChangeFile::Column::Prefijo ? QStringLiteral("prefijo")
                                                                                : QStringLiteral("numero")));
                headerFine = false;
            }
        }
        if (at(ChangeFile::Column::Vence) < 0 && at(ChangeFile::Column::Vendedor) < 0) {
            refusals.add(head.line, 0, Texts::listNothingToChange());
            headerFine = false;
        }
    }
    if (!headerFine)
        refuseAndRaise();

    std::vector<ChangeFile::Column> roles(static_cast<std::size_t>(file.header.size()), ChangeFile::Column::Unknown);
    for (std::size_t c = 0; c < position.size(); ++c)
        if (position[c] >= 0)
            roles[static_cast<std::size_t>(position[c])] = static_cast<ChangeFile::Column>(c);

    // The rows. A list is held for the whole run: its rows take what they
    // need and no more.
    file.changes.reserve(rows.size() - 1);
    QHash<QPair<QString, QString>, int> firstLineOf;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        RawRow row = std::move(rows[r]);
        if (row.quotesColumn != 0) {
            refusals.add(row.line, row.quotesColumn,
                         row.quotesNotClosed ? Texts::listQuotesNotClosed() : Texts::listQuotesMisplaced());
            continue;
        }
        Change change;
        change.line = row.line;
        if (!decode(row, change.cells))
            continue;
        // A spreadsheet's blank row (";;;") is no row, as an empty line is not.
        if (row.tooLongColumn == 0
            && std::all_of(change.cells.cbegin(), change.cells.cend(), [](const QString& c) { return c.isEmpty(); }))
            continue;
        if (row.tooLongColumn != 0) {
            refusals.add(row.line, row.tooLongColumn, Texts::listCellTooLong(kCellLimit));
            continue;
        }
        if (row.fields != static_cast<int>(file.header.size())) {
            refusals.add(row.line, 0, Texts::listFieldCount(row.fields, static_cast<int>(file.header.size())));
            continue;
        }
        bool fine = true;
        for (std::size_t i = 0; i < roles.size(); ++i) {
            const QString& text = change.cells[static_cast<qsizetype>(i)];
            const int column = static_cast<int>(i) + 1;
            if (roles[i] == ChangeFile::Column::Resultado || roles[i] == ChangeFile::Column::Unknown)
                continue;
            if (std::any_of(text.cbegin(), text.cend(), isControl)) {
                refusals.add(row.line, column, Texts::listControlCharacter());
                fine = false;
                continue;
            }
            switch (roles[i]) {
            case ChangeFile::Column::Prefijo:
            case ChangeFile::Column::Numero:
                if (text.isEmpty()) {
                    refusals.add(row.line, column, Texts::listInvoicePartMissing(roles[i] == ChangeFile::Column::Numero));
                    fine = false;
                }
                (roles[i] == ChangeFile::Column::Prefijo ? change.prefijo : change.numero) = text;
                break;
            case ChangeFile::Column::Vence:
                if (text.isEmpty())
                    break;
                change.vence = dayMonthYear(text);
                if (!change.vence) {
                    refusals.add(row.line, column, Texts::listDateNotValid(text));
                    fine = false;
                }
                break;
            case ChangeFile::Column::Vendedor:
                if (!text.isEmpty())
                    change.vendedor = text;
                break;
            case ChangeFile::Column::Resultado:
            case ChangeFile::Column::Unknown:
                break;
            }
        }
        // The same invoice twice, as written, whatever else is wrong with
        // either row.
        if (!change.prefijo.isEmpty() && !change.numero.isEmpty()) {
            const QPair<QString, QString> invoice(change.prefijo, change.numero);
            if (const auto first = firstLineOf.constFind(invoice); first != firstLineOf.cend()) {
                refusals.add(row.line, 0, Texts::listInvoiceRepeated(change.prefijo + change.numero, first.value()));
                fine = false;
            } else {
                firstLineOf.insert(invoice, row.line);
            }
        }
        if (fine)
            file.changes.push_back(std::move(change));
    }
    if (refusals.any() || stoppedBy)
        refuseAndRaise();
    return file;
}

} // namespace

ChangeFile::Column ChangeFile::columnOf(const QString& headerCell)
{
    static const std::array<std::pair<QString, Column>, 5> names = {{
        {QStringLiteral("prefijo"), Column::Prefijo},
        {QStringLiteral("numero"), Column::Numero},
        {QStringLiteral("vence"), Column::Vence},
        {QStringLiteral("vendedor"), Column::Vendedor},
        {outcomeColumnName(), Column::Resultado},
    }};
    const QString key = columnKey(headerCell);
    for (const auto& [name, column] : names)
        if (key == name)
            return column;
    return Column::Unknown;
}

QString ChangeFile::outcomeColumnName()
{
    return QStringLiteral("resultado");
}

ChangeFile ChangeFile::read(QIODevice& device)
{
    RowReader reader;
    std::optional<ChangeFileRefused::Refusal> stoppedBy;
    // The file's first bytes, until it is known whether they are a mark.
    QByteArray start;
    bool started = false;
    bool mark = false;
    const auto isUtf16Mark = [](const QByteArray& bytes) {
        return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    };
    // False once the file is known to be no list at all.
    const auto begin = [&]() {
        started = true;
        if (isUtf16Mark(start)) {
            stoppedBy = ChangeFileRefused::Refusal{1, 0, Texts::listInUtf16()};
            reader.stop();
            return false;
        }
        mark = start == "\xEF\xBB\xBF";
        if (!mark)
            reader.feed(start.constData(), static_cast<std::size_t>(start.size()));
        return true;
    };

    QByteArray chunk(static_cast<qsizetype>(chunkSize), Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunkSize);
        if (got < 0) {
            stoppedBy = ChangeFileRefused::Refusal{reader.line(), 0, Texts::listNotReadable(device.errorString())};
            reader.stop();
            break;
        }
        if (got == 0) {
            // A pipe or a socket may have more to come.
            if (device.waitForReadyRead(-1))
                continue;
            break;
        }
        const char* bytes = chunk.constData();
        auto size = static_cast<std::size_t>(got);
        if (!started) {
            while (size > 0 && start.size() < 3) {
                start.append(*bytes++);
                --size;
            }
            if (start.size() < 3 && !isUtf16Mark(start))
                continue;
            if (!begin())
                break;
        }
        reader.feed(bytes, size);
    }
    if (!started && !stoppedBy)
        begin();
    reader.finish();
    Decoded list = decoded(reader.rows(), mark, stoppedBy);
    ChangeFile file;
    file.header_ = std::move(list.header);
    file.changes_ = std::move(list.changes);
    file.encoding_ = list.encoding;
    return file;
}

