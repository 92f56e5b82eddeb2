/*
 * Turns a list of changes into checked ones, or into refusals, by reading the company. Repeated
 * rows are set aside first; the other invoices are read in packets and matched back to their rows
 * by key; then each row is judged by what was found for it, and ledger rows are counted once
 * nothing is refused. A row's index in the list ties these steps together, and the checked changes
 * point into that list, so it must not grow or shrink once the first pointer is taken.
 */
#include "BatchCheck.h"

#include "BatchCompany.h"

#include <CharacterSet.h>
#include <Params.h>
#include <SqlQuery.h>
#include <TextDoesNotFit.h>
#include <Texts.h>

#include <QHash>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace {

// The server compares texts with trailing blanks ignored: an invoice found
// is matched to its row the same way.
QString key(const QString& prefijo, const QString& numero)
{
    // Blanks at the end go, leading ones stay: " 100" and "100" remain two keys.
    const auto trimmedEnd = [](QString s) {
        while (!s.isEmpty() && s.back() == QLatin1Char(' '))
            s.chop(1);
        return s;
    };
    // The zero character keeps the two parts apart: prefix "A1" with number "23" and prefix "A"
    // with number "123" would otherwise both give "A123".
    return trimmedEnd(prefijo) + QChar(0) + trimmedEnd(numero);
}

// Gives the column's position, or -1 when no column has that name.
int columnOf(const std::vector<FieldDef>& defs, const char* name)
{
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Decodes by the column's own character set, so that the server's bytes can be compared with the
// list's text. A null reads as an empty text.
QString textOf(const Value& v, const FieldDef& def)
{
    if (v.isNull())
        return {};
    return CharacterSet::decode(v.bytes(), def.format.charSet);
}

// The active salespersons, looked up both ways. A name leads to a list of codes because several
// may share it; run accepts a name when its list holds exactly one.
struct Salespersons {
    QHash<qint32, bool> active;
    QHash<QString, std::vector<qint32>> byName;
};

// The definitions are taken while the query is still open; the name's character set comes from
// them.
Salespersons activeSalespersons(SqlQuery& reads)
{
    Salespersons found;
    reads.open({}, "SELECT VEND_COD, VEND_NOMBRE FROM VENDEDORES WHERE VEND_ESTADO = 'A'");
    const std::vector<Row> rows = reads.fetch(-1);
    const std::vector<FieldDef> defs = reads.fieldDefs();
    reads.close();
    for (const Row& row : rows) {
        const qint32 code = row.at(0).toInt();
        found.active.insert(code, true);
        found.byName[textOf(row.at(1), defs.at(1))].push_back(code);
    }
    return found;
}

// The invoices of these rows, one request for all of them.
KeptRows invoicesOf(SqlQuery& reads, const std::vector<const Change*>& packet, Columns& columns)
{
    // Two rows give "(PREF_PRE = :P0 AND FACT_NUMERO = :N0) OR (PREF_PRE = :P1 AND FACT_NUMERO =
    // :N1)": the index goes into the text, the values travel as parameters. The packet must hold
    // at least one row, or the WHERE would have no condition.
    QByteArray sql = "SELECT * FROM FACTURAS WHERE ";
    Params params;
    for (std::size_t i = 0; i < packet.size(); ++i) {
        const QString p = QStringLiteral("P%1").arg(i);
        const QString n = QStringLiteral("N%1").arg(i);
        if (i > 0)
            sql += " OR ";
        sql += "(PREF_PRE = :" + p.toLatin1() + " AND FACT_NUMERO = :" + n.toLatin1() + ")";
        params.add(Param(p, FieldType::String)).setAsString(packet[i]->prefijo);
        params.add(Param(n, FieldType::String)).setAsString(packet[i]->numero);
    }
    // A TextDoesNotFit thrown in here skips the close below; run's handlers close the query
    // instead.
    reads.open(params, sql);
    columns = reads.columns();
    KeptRows rows = reads.keep(-1);
    reads.close();
    return rows;
}

// The ledger rows of each of these invoices.
void countMovements(SqlQuery& reads, std::vector<CheckedChange*>& packet)
{
    // An invoice with no ledger rows comes back in no group, so its movements stay at the 0 they
    // started with.
    QByteArray sql = "SELECT MVCL_IDREF, COUNT(*) FROM MOVIMIENTO_CLIENTES WHERE MVCL_TIPOREF = 31 AND MVCL_IDREF IN (";
    Params params;
    for (std::size_t i = 0; i < packet.size(); ++i) {
        const QString name = QStringLiteral("I%1").arg(i);
        sql += (i > 0 ? ", :" : ":") + name.toLatin1();
        params.add(Param(name, FieldType::Integer, Value::integer(packet[i]->id)));
    }
    sql += ") GROUP BY MVCL_IDREF";
    reads.open(params, sql);
    const std::vector<Row> rows = reads.fetch(-1);
    reads.close();
    // A plain search is enough here: a packet of 50 gives at most 50 groups, 2500 comparisons.
    for (const Row& row : rows)
        for (CheckedChange* c : packet)
            if (c->id == row.at(0).toInt())
                c->movements = static_cast<int>(row.at(1).toInt64());
}

} // namespace

BatchCheck::Result BatchCheck::run(BatchCompany& company, std::vector<Change> list, bool countLedger)
{
    Result result;
    // Moved in before any pointer is taken. Moving the result later keeps the vector's elements
    // where they are, so the pointers into it hold.
    result.list = std::move(list);
    const std::vector<Change>& changes = result.list;
    SqlQuery& reads = company.reads();
    // Ordered by index, so that refusals come out in the list's order although repeated rows are
    // found a pass earlier than the rest.
    std::map<int, QString> refused; // by the row's index: its first reason

    // An invoice named twice, as the server matches it: the list's reader
    // compares the texts as written, and "100 " is the invoice "100".
    std::vector<const Change*> toRead;
    toRead.reserve(changes.size());
    {
        QHash<QString, int> firstLine; // let go before the invoices are read
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const Change& c = changes[i];
            const QString k = key(c.prefijo, c.numero);
            if (const auto seen = firstLine.constFind(k); seen != firstLine.cend()) {
                // The text gives the line of the first mention. The repeated row is not asked for,
                // so a key stands at most once in toRead and one row cannot take another's place
                // in byKey.
                refused.emplace(static_cast<int>(i), Texts::batchListedTwice(c.prefijo + c.numero, *seen));
                continue;
            }
            firstLine.insert(k, c.line);
            toRead.push_back(&c);
        }
    }

    // The invoices, packet by packet, kept as read; each matched by key to
    // the rows of its own packet, the only ones whose WHERE it meets.
    struct Found {
        // packet and index mean something once count is above 0, and then point to the first
        // match.
        quint32 packet = 0; // in packets
        quint32 index = 0;
        int count = 0; // rows of the company with the row's key
    };
    // Shared with the checked changes, which keep their packet's rows alive after this vector is
    // gone.
    std::vector<std::shared_ptr<const KeptRows>> packets;
    std::vector<Found> found(changes.size()); // by the row's index
    const auto keep = [&](KeptRows&& read, const std::vector<const Change*>& asked) {
        if (read.empty())
            return;
        QHash<QString, Found*> byKey;
        byKey.reserve(static_cast<qsizetype>(asked.size()));
        for (const Change* c : asked)
            byKey.insert(key(c->prefijo, c->numero), &found[static_cast<std::size_t>(c - changes.data())]);
        // The pointer's distance from the list's start is the row's index, and so its place in
        // found.
        const auto& packet = packets.emplace_back(std::make_shared<const KeptRows>(std::move(read)));
        const std::vector<FieldDef>& defs = columnsOf(packet->columns());
        const auto pref = static_cast<std::size_t>(columnOf(defs, "PREF_PRE"));
        const auto numero = static_cast<std::size_t>(columnOf(defs, "FACT_NUMERO"));
        for (std::size_t row = 0; row < packet->size(); ++row) {
            // A row whose key is none of those asked for gives null and is passed over.
            Found* f = byKey.value(key(textOf(packet->value(row, pref), defs[pref]),
                                       textOf(packet->value(row, numero), defs[numero])));
            // Each match raises the count, but the first alone sets the place. Two rows for one
            // key leave 2, refused further down as more than one invoice.
            if (f && f->count++ == 0) {
                f->packet = static_cast<quint32>(packets.size() - 1);
                f->index = static_cast<quint32>(row);
            }
        }
    };
    // 120 rows go as 0 to 49, 50 to 99 and 100 to 119; the min ends the last packet at the list's
    // end.
    for (std::size_t from = 0; from < toRead.size(); from += kPacket) {
        const std::vector<const Change*> packet(toRead.begin() + static_cast<std::ptrdiff_t>(from),
                                                toRead.begin() + static_cast<std::ptrdiff_t>(std::min(toRead.size(), from + kPacket)));
        try {
            keep(invoicesOf(reads, packet, result.columns), packet);
        } catch (const TextDoesNotFit&) {
            // A prefix or number its column cannot hold names no invoice; the
            // packet's rows are asked for one by one to tell which.
            reads.close();
            for (const Change* c : packet) {
                try {
                    // The request that failed counted nothing, since keep runs after invoicesOf
                    // has returned: asking again counts no row twice.
                    keep(invoicesOf(reads, {c}, result.columns), {c});
                } catch (const TextDoesNotFit&) {
                    // This row's count stays 0, and the pass below refuses it as naming no
                    // invoice.
                    reads.close();
                }
            }
        }
    }

    // A list that changes due dates alone spares the request for salespersons.
    const bool anySalesperson = std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.vendedor.has_value(); });
    const Salespersons salespersons = anySalesperson ? activeSalespersons(reads) : Salespersons();

    const std::vector<FieldDef>& defs = columnsOf(result.columns);
    const int idColumn = columnOf(defs, "FACT_ID");
    const int dueColumn = columnOf(defs, "FACT_VENCE");
    const int salespersonColumn = columnOf(defs, "VEND_COD");
    result.changes.reserve(toRead.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        if (refused.count(static_cast<int>(i)))
            continue;
        const Found& at = found[i];
        if (at.count == 0) {
            refused.emplace(static_cast<int>(i), Texts::batchNoInvoice(c.prefijo + c.numero));
            continue;
        }
        if (at.count > 1) {
            refused.emplace(static_cast<int>(i), Texts::batchInvoiceMoreThanOnce(c.prefijo + c.numero, at.count));
            continue;
        }
        CheckedChange checked;
        checked.change = &c;
        checked.packet = packets[at.packet];
        checked.index = at.index;
        const KeptRows& rows = *checked.packet;
        checked.id = rows.value(checked.index, static_cast<std::size_t>(idColumn)).toInt();
        const Value due = rows.value(checked.index, static_cast<std::size_t>(dueColumn));
        checked.oldDue = due.isNull() ? QDate() : due.toDate();
        // What the row leaves out keeps its old value, so a row that gives neither field comes out
        // unchanged.
        checked.newDue = c.vence ? *c.vence : checked.oldDue;
        checked.oldSalesperson = rows.value(checked.index, static_cast<std::size_t>(salespersonColumn)).toInt();
        checked.newSalesperson = checked.oldSalesperson;
        if (c.vendedor) {
            const QString& written = *c.vendedor;
            // Tested by hand because toInt would also take a sign or blanks around the number:
            // "+5" is looked up as a name, not as code 5.
            bool digits = !written.isEmpty();
            for (const QChar ch : written)
                digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
            bool ok = false;
            const qint32 code = digits ? written.toInt(&ok) : 0;
            // Digits that are too large for a code, or are no active code, are still tried as a
            // name before the row is refused.
            if (ok && salespersons.active.contains(code)) {
                checked.newSalesperson = code;
            } else {
                const std::vector<qint32> named = salespersons.byName.value(written);
                if (named.size() == 1) {
                    checked.newSalesperson = named.front();
                } else {
                    refused.emplace(static_cast<int>(i), named.empty() ? Texts::batchNoActiveSalesperson(written)
                                                                       : Texts::batchSalespersonNameShared(written, static_cast<int>(named.size())));
                    continue;
                }
            }
        }
        result.changes.push_back(std::move(checked));
    }

    for (const auto& [index, text] : refused)
        result.refusals.push_back({changes[static_cast<std::size_t>(index)].line, text});
    // One refusal holds back the whole list. The changes then cover just the rows that passed, so
    // a caller looks at the refusals first.
    if (!result.refusals.empty())
        return result;

    if (countLedger) {
        for (std::size_t from = 0; from < result.changes.size(); from += kPacket) {
            std::vector<CheckedChange*> packet;
            // These pointers hold because nothing is added to the changes from here on.
            for (std::size_t i = from; i < std::min(result.changes.size(), from + kPacket); ++i)
                packet.push_back(&result.changes[i]);
            countMovements(reads, packet);
        }
    }
    return result;
}
