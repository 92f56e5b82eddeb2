/*
 * Feeds list files to ChangeFile::read as bytes in memory or through made-up devices, and checks
 * the rows, encoding and header it gives back or the refusals it throws. Two tables carry most of
 * the cases: one of forms that must be taken, one of faults with the line and column each must be
 * refused at. The refusals come inside a ChangeFileRefused exception, which refusalsOf turns into
 * a plain list and places turns into text for failure messages. GeneratedList makes long lists on
 * demand and measures the reader from inside its read calls, so the later tests can check chunk
 * size, memory held and a device that fails midway.
 */
#include <ChangeFile.h>
#include <ChangeFileRefused.h>

#include <QBuffer>
#include <QIODevice>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Runs the reader over bytes in memory; a refused file leaves here as the exception
// ChangeFileRefused.
ChangeFile readBytes(const std::string& bytes)
{
    // The size is passed so that zero bytes inside the text survive, as the UTF-16 case needs.
    // QBuffer works on this array without owning it, so the array is declared first and destroyed
    // last.
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return ChangeFile::read(buffer);
}

// An empty list means the file was taken. Exceptions of other types are not caught here and fail
// the test that called.
std::vector<ChangeFileRefused::Refusal> refusalsOf(const std::string& bytes)
{
    try {
        readBytes(bytes);
    } catch (const ChangeFileRefused& refused) {
        return refused.refusals();
    }
    return {};
}

// One refusal to a line, as line:column and its text, for messages when a check fails.
std::string places(const std::vector<ChangeFileRefused::Refusal>& refusals)
{
    std::string text;
    for (const auto& r : refusals)
        text += std::to_string(r.line) + ":" + std::to_string(r.column) + " " + r.text.toStdString() + "\n";
    return text;
}

// What one row should be read as. A nullopt in vence or vendedor stands both for an empty cell and
// for a column the file lacks.
struct Row {
    int line;
    const char* prefijo;
    const char* numero;
    std::optional<QDate> vence;
    std::optional<const char*> vendedor;
};

// The header is expected as the file spells it, accents and capitals kept, but without the blanks
// around each name.
struct FormCase {
    const char* name;
    std::string bytes;
    ChangeFile::Encoding encoding;
    QStringList header;
    std::vector<Row> rows;
};

using Enc = ChangeFile::Encoding;

TEST(ChangeFile, ReadsTheFormsASpreadsheetSaves)
{
    // Dates are day first: 05/03/2027 must come out as 5 March. Without a mark, bytes that are not
    // valid UTF-8 are expected to be read as Windows-1252, so F1 becomes ñ and 80 becomes €. Names
    // match whatever their accents and capitals: Número and Vencé fill numero and vence.
    const FormCase cases[] = {
        {"UTF-8, LF", "prefijo;numero;vence;vendedor\nFV;100;05/03/2027;12\n", Enc::Utf8,
         {"prefijo", "numero", "vence", "vendedor"},
         {{2, "FV", "100", QDate(2027, 3, 5), "12"}}},
        {"UTF-8 with its mark, CRLF, accented and capital names, a name with a comma",
         "\xEF\xBB\xBFPREFIJO;Número;Vencé;Vendedor\r\nFV;101;;Pérez Gómez, Ana\r\nFV;102;1/2/2027;\r\n",
         Enc::Utf8WithMark,
         {"PREFIJO", "Número", "Vencé", "Vendedor"},
         {{2, "FV", "101", std::nullopt, "Pérez Gómez, Ana"}, {3, "FV", "102", QDate(2027, 2, 1), std::nullopt}}},
        {"Windows-1252, no vence column", "Prefijo;N\xFAmero;vendedor\r\nFV;103;Mu\xF1oz \x80\r\n", Enc::Windows1252,
         {"Prefijo", "Número", "vendedor"},
         {{2, "FV", "103", std::nullopt, "Muñoz €"}}},
        {"reordered, no line end at the end", "vendedor;vence;numero;prefijo\n7;31/12/2027;104;FV", Enc::Utf8,
         {"vendedor", "vence", "numero", "prefijo"},
         {{2, "FV", "104", QDate(2027, 12, 31), "7"}}},
        {"quoted cells with ; and quotes",
         "prefijo;numero;vendedor\n\"FV\";\"1;05\";\"Ana \"\"la rápida\"\"; ventas\"\n", Enc::Utf8,
         {"prefijo", "numero", "vendedor"},
         {{2, "FV", "1;05", std::nullopt, "Ana \"la rápida\"; ventas"}}},
        {"blanks around names and cells", "  prefijo ; numero ;vence\nFV ; 105 ; 5/3/2027 \n", Enc::Utf8,
         {"prefijo", "numero", "vence"},
         {{2, "FV", "105", QDate(2027, 3, 5), std::nullopt}}},
        {"empty lines and a spreadsheet's blank row are no rows",
         "prefijo;numero;vence\n\nFV;106;\n;;\n  \nFV;107;1/1/2028\n\n\n", Enc::Utf8,
         {"prefijo", "numero", "vence"},
         {{3, "FV", "106", std::nullopt, std::nullopt}, {6, "FV", "107", QDate(2028, 1, 1), std::nullopt}}},
        {"a lone CR ends a line too", "prefijo;numero;vence\rFV;108;\rFV;109;2/2/2027\r", Enc::Utf8,
         {"prefijo", "numero", "vence"},
         {{2, "FV", "108", std::nullopt, std::nullopt}, {3, "FV", "109", QDate(2027, 2, 2), std::nullopt}}},
        {"a report read back: its outcome column is kept, never checked",
         "prefijo;numero;vence;resultado\r\nFV;110;;escrita\r\nFV;111;;\"rechazada: \"\"x\"\"; y\"\r\n", Enc::Utf8,
         {"prefijo", "numero", "vence", "resultado"},
         {{2, "FV", "110", std::nullopt, std::nullopt}, {3, "FV", "111", std::nullopt, std::nullopt}}},
        {"the same number under two prefixes, and a header alone", "prefijo;numero;vence\nA;1;\nB;1;\n", Enc::Utf8,
         {"prefijo", "numero", "vence"},
         {{2, "A", "1", std::nullopt, std::nullopt}, {3, "B", "1", std::nullopt, std::nullopt}}},
        {"only a header", "prefijo;numero;vendedor\r\n", Enc::Utf8, {"prefijo", "numero", "vendedor"}, {}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeFile file;
        // Caught here so that a refused form reports its refusals and the forms after it are still
        // tried.
        try {
            file = readBytes(c.bytes);
        } catch (const ChangeFileRefused& refused) {
            ADD_FAILURE() << places(refused.refusals());
            continue;
        }
        EXPECT_EQ(file.encoding(), c.encoding);
        EXPECT_EQ(file.header(), c.header);
        // Ends the whole test on a mismatch, later forms included, because the loop below indexes
        // both lists by the same i.
        ASSERT_EQ(file.changes().size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const Change& got = file.changes()[i];
            const Row& want = c.rows[i];
            EXPECT_EQ(got.line, want.line);
            EXPECT_EQ(got.prefijo, QString::fromUtf8(want.prefijo));
            EXPECT_EQ(got.numero, QString::fromUtf8(want.numero));
            EXPECT_EQ(got.vence, want.vence);
            EXPECT_EQ(got.vendedor.has_value(), want.vendedor.has_value());
            // The check above does not stop the test, so both sides are tested before either is
            // dereferenced.
            if (got.vendedor && want.vendedor) {
                EXPECT_EQ(*got.vendedor, QString::fromUtf8(*want.vendedor));
            }
            // One cell is kept for each header column, those without a field of their own, such as
            // resultado, included.
            EXPECT_EQ(got.cells.size(), c.header.size());
        }
    }
}

// Columns count from 1. Column 0 marks a fault that belongs to the line or the file and not to one
// cell: a missing column, a wrong number of fields, an invoice listed twice.
struct RefusalCase {
    const char* name;
    std::string bytes;
    // Every refusal's place, in order; and a word of the first one's text.
    std::vector<std::pair<int, int>> places;
    const char* says;
};

TEST(ChangeFile, RefusesEveryFaultAtItsLineAndColumn)
{
    const std::string head = "prefijo;numero;vence;vendedor\n";
    const RefusalCase cases[] = {
        {"an empty file", "", {{1, 0}}, "vacío"},
        {"only the mark", "\xEF\xBB\xBF", {{1, 0}}, "vacío"},
        {"UTF-16", std::string("\xFF\xFEp\0r\0", 6), {{1, 0}}, "UTF-16"},
        {"an unknown column", "prefijo;numero;vence;importe\n", {{1, 4}}, "«importe»"},
        {"a column with no name", "prefijo;numero;;vence\n", {{1, 3}}, "no tiene nombre"},
        {"a repeated column", "prefijo;numero;vence;VENCÉ\n", {{1, 4}}, "columna 3"},
        {"no prefijo", "numero;vence\n", {{1, 0}}, "«prefijo»"},
        {"neither vence nor vendedor", "prefijo;numero\nFV;1\n", {{1, 0}}, "nada que cambiar"},
        {"too many columns", "prefijo;numero;vence" + std::string(20, ';') + "\n", {{1, 0}}, "23 columnas"},
        {"a header cell too long", "prefijo;numero;" + std::string(1001, 'x') + "\n", {{1, 3}}, "1000 bytes"},
        {"quotes out of place in the header", "prefijo;nu\"mero;vence\n", {{1, 2}}, "comillas"},
        {"a line short of fields", head + "FV;1;\n", {{2, 0}}, "3 campos"},
        {"a line with a field more", head + "FV;1;;;\n", {{2, 0}}, "5 campos"},
        {"no prefix", head + ";1;1/1/2027;\n", {{2, 1}}, "prefijo"},
        {"no number", head + "FV; ;1/1/2027;\n", {{2, 2}}, "número"},
        {"no such day", head + "FV;1;31/02/2027;\n", {{2, 3}}, "«31/02/2027»"},
        {"a two-digit year", head + "FV;1;5/3/27;\n", {{2, 3}}, "cuatro cifras"},
        {"year first", head + "FV;1;2027-03-05;\n", {{2, 3}}, "día/mes/año"},
        {"dots", head + "FV;1;5.3.2027;\n", {{2, 3}}, "día/mes/año"},
        {"words", head + "FV;1;mañana;\n", {{2, 3}}, "«mañana»"},
        {"the same invoice twice, named at its first line", head + "FV;1;;\nFV;2;;\nFV;1;1/1/2027;\n", {{4, 0}},
         "línea 2"},
        {"a quote inside an unquoted cell", head + "FV;1\"2;;\nFV;3;;\n", {{2, 2}}, "comillas"},
        {"text after a closing quote", head + "\"FV\"x;1;;\n", {{2, 1}}, "comillas"},
        {"quotes never closed", head + "FV;\"1;;\nFV;2;;\n", {{2, 2}}, "no se cierran"},
        {"a byte Windows-1252 leaves undefined", "prefijo;numero;vendedor\nFV;1;a\x81" "b\n", {{2, 3}}, "0x81"},
        {"not UTF-8 after the mark", "\xEF\xBB\xBFprefijo;numero;vendedor\nFV;1;a\xF1" "b\n", {{2, 3}}, "UTF-8"},
        {"a line break inside a cell; lines counted past it",
         head + "FV;1;;\"Ana\nGómez\"\nFV;1;;x\n", {{2, 4}, {4, 0}}, "control"},
        {"a tab inside a number", head + "FV;1\t2;;\n", {{2, 2}}, "control"},
        {"a cell too long", head + "FV;1;;" + std::string(1001, 'x') + "\n", {{2, 4}}, "1000 bytes"},
        {"a row whose only cell is too long", head + ";;;" + std::string(1001, 'x') + "\n", {{2, 4}}, "1000 bytes"},
        {"a cell longer than a chunk, closed on its line",
         head + "FV;1;;\"" + std::string(70000, 'x') + "\"\nFV;2;;\n", {{2, 4}}, "1000 bytes"},
        {"quotes open to the end of a long file",
         head + "FV;1;;\"" + std::string(200000, 'x') + "\nFV;2;;\n", {{2, 4}}, "1000 bytes"},
        {"every fault of the file, in order",
         head + "FV;1;1/13/2027;\n;2;;\nFV;3;;\nFV;3;;\n\"x;;\n", {{2, 3}, {3, 1}, {5, 0}, {6, 1}}, "«1/13/2027»"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusals = refusalsOf(c.bytes);
        // Comparing whole vectors catches a missing, an extra or a misplaced refusal at once.
        std::vector<std::pair<int, int>> got;
        for (const auto& r : refusals)
            got.emplace_back(r.line, r.column);
        EXPECT_EQ(got, c.places) << places(refusals);
        // The check above lets the test go on with an empty list, and front() on one is undefined.
        if (!refusals.empty()) {
            EXPECT_TRUE(refusals.front().text.contains(QString::fromUtf8(c.says))) << places(refusals);
        }
    }
}

TEST(ChangeFile, ListsAHundredRefusalsAndCountsTheRest)
{
    std::string bytes = "prefijo;numero;vence\n";
    for (int i = 0; i < 150; ++i)
        bytes += "FV;" + std::to_string(i) + ";hoy\n";
    const auto refusals = refusalsOf(bytes);
    // Must stop the test if it fails, since the lines below index entry 99 and take the last one.
    ASSERT_EQ(refusals.size(), static_cast<std::size_t>(ChangeFile::refusalsListed) + 1);
    EXPECT_EQ(refusals[99].line, 101);
    // The 101st fault's line, and how many were left out from there.
    EXPECT_EQ(refusals.back().line, 102);
    EXPECT_EQ(refusals.back().column, 0);
    EXPECT_TRUE(refusals.back().text.contains(QStringLiteral("50"))) << refusals.back().text.toStdString();
}

// Blocks handed out, the large ones the allocator maps apart included.
std::size_t heapInUse()
{
    // mallinfo2 has size_t fields, where the int fields of mallinfo could wrap on a large heap.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A device that makes a list of rows as it is read, never holding more than
// the bytes asked for (each row followed by blank lines when asked), and
// notes the biggest request and the most the heap held more than at the
// start whenever the reader asked for more.
class GeneratedList : public QIODevice {
public:
    // A negative failAfter means the device does not fail. The heap is noted here, so the device
    // must be made just before the reading it measures.
    explicit GeneratedList(int rows, qint64 failAfter = -1, int blankLines = 0)
        : rows_(rows), failAfter_(failAfter), blankLines_(blankLines), heapAtStart_(heapInUse())
    {
        // With buffering, QIODevice would fill a buffer of its own, and readData would see the
        // sizes it chose and not those the reader asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Read like a pipe, front to back, with no seeking.
    bool isSequential() const override { return true; }
    qint64 biggestRequest() const { return biggest_; }
    qint64 given() const { return given_; }
    std::size_t mostHeldWhileReading() const { return mostHeld_; }

protected:
    // Fills the request as far as the rows last, and returns 0 once they are all given. Measuring
    // comes first, so each sample shows what the reader still holds from earlier requests.
    qint64 readData(char* data, qint64 maxSize) override
    {
        biggest_ = std::max(biggest_, maxSize);
        const std::size_t heap = heapInUse();
        // The sizes are unsigned: a heap smaller than at the start would wrap to a huge figure
        // without the comparison.
        mostHeld_ = std::max(mostHeld_, heap > heapAtStart_ ? heap - heapAtStart_ : 0);
        // Tested once per request, before giving anything, so at least failAfter_ bytes have gone
        // out by then and possibly more.
        if (failAfter_ >= 0 && given_ >= failAfter_) {
            setErrorString(QStringLiteral("error de entrada/salida"));
            return -1;
        }
        qint64 n = 0;
        while (n < maxSize) {
            // Makes the next row only when the last is used up, so the device adds little to the
            // heap it measures. next_ is 0 for the header and then the row's number, up to rows_.
            if (pending_.empty()) {
                if (next_ > rows_)
                    break;
                pending_ = next_ == 0 ? std::string("prefijo;numero;vence;vendedor\r\n")
                                      : "FV;" + std::to_string(next_) + ";15/06/2027;Vendedor " + std::to_string(next_)
                                          + "\r\n" + blanks(blankLines_);
                ++next_;
            }
            // A request may end inside a row, and the rest waits in pending_. A first request for
            // 40 bytes takes the 31 of the header and 9 of the 28 in row 1, leaving 19 for the
            // next.
            const auto take = std::min<qint64>(maxSize - n, static_cast<qint64>(pending_.size()));
            std::copy_n(pending_.data(), take, data + n);
            pending_.erase(0, static_cast<std::size_t>(take));
            n += take;
        }
        given_ += n;
        return n;
    }
    // Pure virtual in QIODevice, so it has to be defined; the device is opened for reading alone.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static std::string blanks(int lines)
    {
        std::string text;
        for (int i = 0; i < lines; ++i)
            text += "\r\n";
        return text;
    }

    int rows_;
    qint64 failAfter_;
    int blankLines_;
    std::size_t heapAtStart_;
    std::size_t mostHeld_ = 0;
    int next_ = 0;
    std::string pending_;
    qint64 biggest_ = 0;
    // Bytes handed over so far, which also decide when failAfter_ is reached.
    qint64 given_ = 0;
};

TEST(ChangeFile, ReadsTenThousandRowsAsAStream)
{
    GeneratedList device(10000);
    const ChangeFile file = ChangeFile::read(device);
    ASSERT_EQ(file.changes().size(), 10000u);
    EXPECT_EQ(file.changes().back().line, 10001);
    EXPECT_EQ(file.changes().back().numero, QStringLiteral("10000"));
    // 40 / 10 makes four chunks: with fewer, the limit on the request size would say little about
    // streaming.
    EXPECT_GT(device.given(), 40 * ChangeFile::chunkSize / 10); // several chunks
    EXPECT_LE(device.biggestRequest(), ChangeFile::chunkSize);
}

// Most of this file is blank lines, which no reader keeps: one that held the
// file while reading it would hold it all before its last request.
TEST(ChangeFile, HoldsTheRowsReadNotTheFile)
{
    // Each row brings 1000 blank lines of two bytes, so the blanks alone come to 20,000,000 bytes.
    GeneratedList device(10000, -1, 1000);
    const ChangeFile file = ChangeFile::read(device);
    ASSERT_EQ(file.changes().size(), 10000u);
    EXPECT_EQ(file.changes().back().line, 1 + 9999 * 1001 + 1);
    EXPECT_GT(device.given(), 20'000'000);
    // A quarter of the file leaves room for the rows that are rightly kept, yet is far below what
    // holding the whole text would take.
    EXPECT_LT(device.mostHeldWhileReading(), static_cast<std::size_t>(device.given() / 4))
        << device.mostHeldWhileReading() << " bytes held, of a file of " << device.given();
}

TEST(ChangeFile, AFailingDeviceIsRefusedWhereTheReadingStopped)
{
    // The list is longer than four chunks, as the ten-thousand-row test checks, so the failure
    // comes before its end.
    GeneratedList device(10000, 3 * ChangeFile::chunkSize);
    try {
        ChangeFile::read(device);
        FAIL() << "a file that could not be read whole was taken";
    } catch (const ChangeFileRefused& refused) {
        // The sound rows read before the failure must add no refusals of their own.
        ASSERT_EQ(refused.refusals().size(), 1u) << places(refused.refusals());
        // The line must lie past the header, showing how far the reading got; column 0, as no cell
        // is at fault.
        EXPECT_GT(refused.refusals().front().line, 1);
        EXPECT_EQ(refused.refusals().front().column, 0);
        EXPECT_TRUE(refused.refusals().front().text.contains(QStringLiteral("error de entrada/salida")));
    }
}

TEST(ChangeFile, TheMarkMaySpanSeveralReads)
{
    // A pipe may give the first bytes one at a time.
    class OneByteAtATime : public QBuffer {
    public:
        using QBuffer::QBuffer;

    protected:
        // Cuts each request to one byte, so the three bytes of the mark arrive in three reads.
        qint64 readData(char* data, qint64 maxSize) override { return QBuffer::readData(data, std::min<qint64>(maxSize, 1)); }
    };
    QByteArray bytes("\xEF\xBB\xBFprefijo;numero;vence\nFV;1;1/1/2027\n");
    OneByteAtATime device(&bytes);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const ChangeFile file = ChangeFile::read(device);
    EXPECT_EQ(file.encoding(), ChangeFile::Encoding::Utf8WithMark);
    // A mark taken for text would show here, stuck to the front of the first name.
    EXPECT_EQ(file.header().front(), QStringLiteral("prefijo"));
    ASSERT_EQ(file.changes().size(), 1u);
}

} // namespace
