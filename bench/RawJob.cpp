/*
 * Does invoice work straight on Firebird's object-oriented client API: connects, reads invoices
 * singly or in packets, and saves a new salesperson and due date. A connect comes first.
 * Statements are then prepared on first use, kept with their buffers in Select structures and read
 * through one kept read-only transaction. Rows stay byte for byte as fetched, because a save finds
 * its invoice by the values it was read with. A save writes a journal record, switches a trigger
 * off, updates invoice and ledger in one transaction, switches the trigger on and settles the
 * record. detach() frees the handles; leave() only forgets them.
 */
#include "RawJob.h"

#include <DurableFile.h>
#include <RunningProcess.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace Firebird;

namespace {

// Owns a status wrapper for the length of one call sequence.
struct Status : ThrowStatusWrapper {
    // A call given this wrapper throws FbException on an error, which is why the calls below carry
    // no checks of their own.
    explicit Status(IMaster* master) : ThrowStatusWrapper(master->getStatus()) {}
    ~Status() { dispose(); }
};

const char* const kSalespersons = "SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A'";
const char* const kInvoiceId = "select fact_id from facturas WHERE pref_pre = ? and fact_numero = ?";
const char* const kInvoice = "SELECT * FROM FACTURAS WHERE FACT_ID = ?";
const char* const kLedger = "update MOVIMIENTO_CLIENTES set mvcl_vence = ? where mvcl_tiporef = 31 and mvcl_idref = ?";

// The program's connect, lock and request timeouts when the deployment sets
// none, and the deadline its saves announce with them.
constexpr int kConnectTimeout = 15;
constexpr unsigned char kLockTimeout = 10;
constexpr int kRequestTimeout = 30;
// 8 * 30 + 10 + 5 = 255 seconds, sent to the server by switchTrigger() when a save switches the
// trigger off.
constexpr int kDeadlineSeconds = 8 * kRequestTimeout + kLockTimeout + 5;

// The transactions, as the program starts them: each waits on locks for
// no longer than the lock timeout (four bytes, least significant first).
const std::vector<unsigned char> kReadingTpb = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                isc_tpb_rec_version, isc_tpb_wait,
                                                isc_tpb_lock_timeout, 4, kLockTimeout, 0, 0, 0};
// With autocommit each statement is committed as it succeeds, so a trigger switch takes effect for
// other connections at once and does not depend on how the unit of work ends.
const std::vector<unsigned char> kAutoCommitTpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_autocommit,
                                                   isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait,
                                                   isc_tpb_lock_timeout, 4, kLockTimeout, 0, 0, 0};
// The same without autocommit: the invoice and ledger updates stay together until saveRow()
// commits or rolls back.
const std::vector<unsigned char> kUnitTpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                             isc_tpb_rec_version, isc_tpb_wait,
                                             isc_tpb_lock_timeout, 4, kLockTimeout, 0, 0, 0};

// The save journal's layout, as the program keeps it.
const char* const kHistory = "/GRABACIONES.TXT";
// Like kHistory, it begins with its own slash and is appended directly to save_.journal.
const char* const kPending = "/pendientes";

// The result must fit in 31 characters and the terminator; the longest format used here, "%Y-%m-%d
// %H:%M:%S", gives 19.
std::string localTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// Splits the number by division: 20240315 / 10000 is 2024, 20240315 / 100 % 100 is 3 and 20240315
// % 100 is 15, giving "2024-03-15". Zero is what dueDateIn() returns for a NULL date.
std::string isoDate(int yyyymmdd)
{
    if (yyyymmdd == 0)
        return "(sin fecha)";
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
    return text;
}

// The null indicator is a two-byte value at its own offset in the message, apart from the column's
// data; anything but zero means NULL. It is copied out with memcpy because the buffer is plain
// bytes.
bool isNull(Status& status, const unsigned char* message, IMessageMetadata* meta, unsigned index)
{
    short flag = 0;
    std::memcpy(&flag, message + meta->getNullOffset(&status, index), sizeof flag);
    return flag != 0;
}

// An input or output message of a statement sent once: the layout built
// for its values and a buffer in that layout.
struct Message {
    IMaster* master;
    IMessageMetadata* meta = nullptr;
    // Starts as all zeros, so every null indicator says "not NULL" and a field needs only its
    // value written.
    std::vector<unsigned char> buffer;

    // One field per entry: type (nullable), subtype, length, scale, charset.
    struct Field {
        unsigned type;
        int subType;
        unsigned length;
        int scale;
        unsigned charSet;
    };
    // The builder is released on both paths, while the metadata it yields is kept until the
    // destructor. The message length is known only once the layout is built, so the buffer is
    // sized last.
    Message(IMaster* client, const std::vector<Field>& fields) : master(client)
    {
        Status status(master);
        IMetadataBuilder* builder = master->getMetadataBuilder(&status, static_cast<unsigned>(fields.size()));
        try {
            for (unsigned i = 0; i < fields.size(); ++i) {
                // The low bit of a type marks it nullable; it is set on every field so that a NULL
                // can be told in the answers too.
                builder->setType(&status, i, fields[i].type | 1u);
                builder->setSubType(&status, i, fields[i].subType);
                builder->setLength(&status, i, fields[i].length);
                builder->setScale(&status, i, fields[i].scale);
                builder->setCharSet(&status, i, fields[i].charSet);
            }
            meta = builder->getMetadata(&status);
        } catch (...) {
            builder->release();
            throw;
        }
        builder->release();
        buffer.assign(meta->getMessageLength(&status), 0);
    }
    ~Message() { meta->release(); }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // The address of a field's data. For SQL_VARYING that is a two-byte length, with the text
    // right after it.
    unsigned char* at(unsigned index)
    {
        Status status(master);
        return buffer.data() + meta->getOffset(&status, index);
    }
    // Copies exactly sizeof(T) bytes, so the type passed must match the field: an ISC_DATE for a
    // date, a four-byte integer for SQL_LONG. Given an unsigned short on a SQL_VARYING field it
    // writes just the length word.
    template <typename T>
    void set(unsigned index, const T& value)
    {
        std::memcpy(at(index), &value, sizeof value);
    }
};

const Message::Field kInteger = {SQL_LONG, 0, sizeof(ISC_LONG), 0, 0};
const Message::Field kDate = {SQL_TYPE_DATE, 0, sizeof(ISC_DATE), 0, 0};

} // namespace

RawJob::RawJob(IMaster* master, SaveWork save)
    : master_(master), util_(master->getUtilInterface()), provider_(master->getDispatcher()), save_(std::move(save))
{
}

RawJob::~RawJob()
{
    // An exception leaving a destructor would end the process, so a failed detach is swallowed;
    // the provider is released after it in either case.
    try {
        detach();
    } catch (...) {
    }
    provider_->release();
}

// The parameter block is disposed of whether the attach succeeds or throws. The path and user are
// remembered only after success; the journal's records and debts() use them later.
void RawJob::attach(const std::string& database, const std::string& user, const std::string& password)
{
    Status status(master_);
    IXpbBuilder* dpb = util_->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    try {
        dpb->insertString(&status, isc_dpb_user_name, user.c_str());
        dpb->insertString(&status, isc_dpb_password, password.c_str());
        dpb->insertString(&status, isc_dpb_sql_role_name, "RoleName");
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&status, isc_dpb_connect_timeout, kConnectTimeout);
        attachment_ = provider_->attachDatabase(&status, database.c_str(), dpb->getBufferLength(&status),
                                                dpb->getBuffer(&status));
    } catch (...) {
        dpb->dispose();
        throw;
    }
    dpb->dispose();
    database_ = database;
    user_ = user;
}

// Clears the packet statements' entries without releasing their handles, so detach() must release
// them first. keptLayout_ is borrowed from one of those statements and must not outlive them,
// which is why both go together.
void RawJob::forgetLists()
{
    packets_.clear();
    kept_.clear();
    keptLayout_ = nullptr;
    movementsSize_ = 0;
}

// The same steps as connect() without reading the salespersons, so shown() has no names to look a
// code up in until salespersons() runs.
void RawJob::connectForList(const std::string& database, const std::string& user, const std::string& password)
{
    attach(database, user, password);
    inspect();
    debts();
}

// inspect() must come before debts(), which compares records with the base_ it fills in. Returns
// the number of active salespersons read.
int RawJob::connect(const std::string& database, const std::string& user, const std::string& password)
{
    attach(database, user, password);
    inspect();
    debts();
    return salespersons();
}

// Runs the inspection statement, which gives one row of five values, in the reading transaction.
// Only the first is kept: its leading two-byte length says how many UTF-8 bytes after it go into
// base_.
void RawJob::inspect()
{
    Status status(master_);
    Message answer(master_, {{SQL_VARYING, 0, 1024, 0, 4 /* UTF8 */}, kInteger, kInteger, kInteger,
                             {SQL_VARYING, 0, 80, 0, 4 /* UTF8 */}});
    attachment_->execute(&status, reading(), 0, save_.inspect.c_str(), 3, nullptr, nullptr, answer.meta,
                         answer.buffer.data());
    unsigned short length = 0;
    std::memcpy(&length, answer.at(0), sizeof length);
    base_.assign(reinterpret_cast<const char*>(answer.at(0)) + sizeof length, length);
}

// Counts the matching records and changes none of them. The newline is part of each searched text
// so that a path does not match a longer one: "compania=/a/b" would also be found in
// "compania=/a/b2".
int RawJob::debts() const
{
    // The program takes each record no run holds, and pays those of this
    // company, by the path typed or the server's name for it.
    const std::string folder = save_.journal + kPending;
    int count = 0;
    for (const std::string& name : DurableFile::list(folder)) {
        // The length test keeps name.size() - 4 from wrapping round on shorter names.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        const std::unique_ptr<HeldFile> held = HeldFile::take(folder + "/" + name);
        // Another run holds this record, so its save is still under way and is not a debt left
        // behind.
        if (!held)
            continue;
        const std::string text = held->read();
        if (text.find("compania=" + database_ + "\n") != std::string::npos
            || (!base_.empty() && text.find("base=" + base_ + "\n") != std::string::npos))
            ++count;
    }
    return count;
}

// Each handle is tested first, so a Select never prepared may be passed. free() also drops the
// statement on the server and releases the interface on success. The reset at the end makes
// prepared() prepare it anew next time.
void RawJob::release(Select& select, bool free)
{
    if (select.in)
        select.in->release();
    if (select.out)
        select.out->release();
    if (select.statement) {
        if (free) {
            Status status(master_);
            select.statement->free(&status);
        } else {
            select.statement->release();
        }
    }
    select = Select();
}

// Does nothing when not attached, so it may be called again, as the destructor does. The order
// matters: statements first, then the transactions, then the attachment they all belong to.
void RawJob::detach()
{
    if (!attachment_)
        return;
    for (Select* select : {&salespersons_, &idByNumber_, &invoiceById_, &activeList_, &movementsSelect_})
        release(*select, true);
    for (auto& [size, select] : packets_)
        release(select, true);
    forgetLists();
    Status status(master_);
    // A successful commit releases the interface as well, so the pointer is only cleared
    // afterwards.
    for (ITransaction** kept : {&reading_, &autoCommit_}) {
        if (*kept)
            (*kept)->commit(&status);
        *kept = nullptr;
    }
    attachment_->detach(&status);
    attachment_ = nullptr;
    // Zero makes shown() return an empty result, and the column offsets are dropped because they
    // described the row layout of a statement now freed.
    invoiceId_ = 0;
    shownColumns_ = {};
}

// Calls nothing on the server. With attachment_ null, the destructor's detach() returns at once
// and does not touch the forgotten handles.
void RawJob::leave()
{
    // The handles go with the process, as the program's do.
    for (Select* select : {&salespersons_, &idByNumber_, &invoiceById_, &activeList_, &movementsSelect_})
        *select = Select();
    for (auto& [size, select] : packets_)
        select = Select();
    forgetLists();
    reading_ = nullptr;
    autoCommit_ = nullptr;
    attachment_ = nullptr;
    shownColumns_ = {};
}

ITransaction* RawJob::begin(const std::vector<unsigned char>& tpb)
{
    Status status(master_);
    return attachment_->startTransaction(&status, static_cast<unsigned>(tpb.size()), tpb.data());
}

// Started at the first read and shared by all later ones until detach(). Being read committed, it
// lets a later statement see what other transactions have committed since.
ITransaction* RawJob::reading()
{
    if (!reading_)
        reading_ = begin(kReadingTpb);
    return reading_;
}

// A Select that already has a statement is returned as it is and sql is ignored, so each Select
// must always be given the same text or be released first, as countMovements() does. The input
// buffer starts as zeros, which leaves every parameter marked not NULL.
RawJob::Select& RawJob::prepared(Select& select, const char* sql)
{
    if (select.statement)
        return select;
    Status status(master_);
    // Prefetching brings the metadata along with the prepare, so the layout calls that follow need
    // no further trips to the server.
    select.statement = attachment_->prepare(&status, reading(), 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    select.in = select.statement->getInputMetadata(&status);
    select.out = select.statement->getOutputMetadata(&status);
    select.input.assign(select.in->getMessageLength(&status), 0);
    select.output.assign(select.out->getMessageLength(&status), 0);
    select.spare.assign(select.output.size(), 0);
    return select;
}

// Opens the cursor with the values already written in select.input, fetches to the end and returns
// the row count. The keeper, when given, sees every row, the first included, but only until the
// next fetch overwrites it.
int RawJob::readAll(Select& select, RowKeeper keep)
{
    Status status(master_);
    IResultSet* rs = select.statement->openCursor(&status, reading(), select.in, select.input.data(), select.out, 0);
    int rows = 0;
    try {
        for (;;) {
            // The first row stays in output, where lookup(), shown() and save() read it later; all
            // further rows share spare. With three rows, output holds the first and spare the
            // third.
            unsigned char* row = rows == 0 ? select.output.data() : select.spare.data();
            if (rs->fetchNext(&status, row) != IStatus::RESULT_OK)
                break;
            ++rows;
            if (keep)
                (this->*keep)(row);
        }
    } catch (...) {
        // After an error the cursor is only released, and the transaction stays open for the next
        // read.
        rs->release();
        throw;
    }
    rs->close(&status); // releases the interface on success
    return rows;
}

int RawJob::salespersons()
{
    // The program keeps the list's rows for its salesperson box, which
    // shows the name of an invoice's code.
    Select& list = prepared(salespersons_, kSalespersons);
    // The columns must be found before readAll(), because keepSalesperson() reads every row at
    // these offsets.
    listCode_ = column(list, "VEND_COD");
    listName_ = column(list, "VEND_NOMBRE");
    salespersonNames_.clear();
    return readAll(list, &RawJob::keepSalesperson);
}

void RawJob::keepSalesperson(const unsigned char* row)
{
    ISC_LONG code = 0;
    std::memcpy(&code, row + listCode_.offset, sizeof code);
    const std::string_view name = text(listName_, row).bytes;
    // The name is copied into a string of its own since the row's buffer is reused by the
    // following fetch.
    salespersonNames_.emplace_back(code, std::string(name));
}

// Matches the column name exactly, capitals included, and throws when it is not there. The
// nullable bit is masked off the type so that it can be compared with the SQL_ constants directly.
RawJob::Column RawJob::column(const Select& select, const char* name) const
{
    Status status(master_);
    const unsigned count = select.out->getCount(&status);
    for (unsigned i = 0; i < count; ++i)
        if (std::strcmp(select.out->getField(&status, i), name) == 0)
            return {select.out->getOffset(&status, i), select.out->getNullOffset(&status, i),
                    select.out->getType(&status, i) & ~1u, select.out->getCharSet(&status, i)};
    throw std::runtime_error(std::string("no column ") + name);
}

bool RawJob::nullIn(const Column& column, const unsigned char* row)
{
    short flag = 0;
    std::memcpy(&flag, row + column.nullOffset, sizeof flag);
    return flag != 0;
}

// Reads a column in the SQL_VARYING layout: a two-byte length, then the bytes. They are not
// converted, which is why the character set travels with them; a NULL gives empty bytes.
RawJob::Text RawJob::text(const Column& column, const unsigned char* row)
{
    if (nullIn(column, row))
        return {{}, column.charSet};
    unsigned short length = 0;
    std::memcpy(&length, row + column.offset, sizeof length);
    return {{reinterpret_cast<const char*>(row + column.offset + sizeof length), length}, column.charSet};
}

// Works from the row the last successful lookup() left in the buffer, without asking the server.
// An invoiceId_ of zero means there is none. A salesperson code not in the list read by
// salespersons() leaves the name empty.
RawJob::Shown RawJob::shown() const
{
    Shown shown;
    if (invoiceId_ == 0)
        return shown;
    const unsigned char* row = invoiceById_.output.data();
    shown.taxId = text(shownColumns_.taxId, row);
    shown.customer = text(shownColumns_.customer, row);
    ISC_LONG code = 0;
    std::memcpy(&code, row + shownColumns_.salesperson.offset, sizeof code);
    shown.salesperson.charSet = listName_.charSet;
    if (!nullIn(shownColumns_.salesperson, row)) {
        for (const auto& [listed, name] : salespersonNames_) {
            if (listed == code) {
                shown.salesperson.bytes = name;
                break;
            }
        }
    }
    const Column& due = shownColumns_.due;
    if (!nullIn(due, row)) {
        // A dialect-1 due date is a timestamp: its day is what is shown.
        ISC_DATE date = 0;
        std::memcpy(&date, row + due.offset, sizeof date);
        unsigned y = 0, m = 0, d = 0;
        util_->decodeDate(date, &y, &m, &d);
        // The date as one number: 2024, 3 and 15 give 20240000 + 300 + 15 = 20240315. A NULL date
        // leaves the field as Shown initializes it.
        shown.due = static_cast<int>(y * 10000 + m * 100 + d);
    }
    return shown;
}

// Finds the id first, then reads the whole row. The id is cleared at the start and set only when
// both reads have found a row, so after a false result shown() is empty even if the buffer still
// holds an earlier invoice.
bool RawJob::lookup(const std::string& prefix, const std::string& number)
{
    Status status(master_);
    invoiceId_ = 0;
    // The id by prefix and number, each text in its column's own layout:
    // the digits and letters typed are the same bytes in any of the
    // suite's character sets.
    Select& byNumber = prepared(idByNumber_, kInvoiceId);
    const std::string* texts[] = {&prefix, &number};
    for (unsigned i = 0; i < 2; ++i) {
        const std::string& text = *texts[i];
        // This test also keeps the copy below within the parameter's space in the input buffer.
        if (text.size() > byNumber.in->getLength(&status, i))
            return false; // longer than its column: no such invoice
        const auto length = static_cast<unsigned short>(text.size());
        unsigned char* at = byNumber.input.data() + byNumber.in->getOffset(&status, i);
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + sizeof length, text.data(), length);
    }
    if (readAll(byNumber) == 0 || isNull(status, byNumber.output.data(), byNumber.out, 0))
        return false;
    int id = 0;
    std::memcpy(&id, byNumber.output.data() + byNumber.out->getOffset(&status, 0), sizeof id);

    // The whole row by its id.
    Select& byId = prepared(invoiceById_, kInvoice);
    // The offsets depend only on the prepared statement's layout, so they are looked up once and
    // kept until the statement is dropped.
    if (!shownColumns_.found) {
        shownColumns_ = {column(byId, "TERC_NIT"), column(byId, "FACT_NOMCLIENTE"), column(byId, "VEND_COD"),
                         column(byId, "FACT_VENCE"), true};
    }
    std::memcpy(byId.input.data() + byId.in->getOffset(&status, 0), &id, sizeof id);
    if (readAll(byId) == 0)
        return false;
    invoiceId_ = id;
    invoiceNumber_ = prefix + number;
    return true;
}

// One statement is kept per packet size, since the number of placeholders is part of its text.
// Size 2 gives "(PREF_PRE = ? AND FACT_NUMERO = ?) OR (PREF_PRE = ? AND FACT_NUMERO = ?)".
RawJob::Select& RawJob::packetSelect(std::size_t size)
{
    for (auto& [n, select] : packets_)
        if (n == size)
            return select;
    std::string sql = "SELECT * FROM FACTURAS WHERE ";
    for (std::size_t i = 0; i < size; ++i)
        sql += (i ? " OR " : "") + std::string("(PREF_PRE = ? AND FACT_NUMERO = ?)");
    packets_.emplace_back(size, Select());
    return prepared(packets_.back().second, sql.c_str());
}

// Returns the number of rows found, which is lower than the packet's size when some invoices do
// not exist. The rows are added to kept_ after those of earlier packets.
int RawJob::readPacket(const std::vector<std::pair<std::string, std::string>>& packet)
{
    Status status(master_);
    Select& select = packetSelect(packet.size());
    for (unsigned i = 0; i < 2 * packet.size(); ++i) {
        // Parameters alternate: 0 and 1 are the first invoice's prefix and number, 2 and 3 the
        // second's, so i / 2 picks the invoice and i % 2 the half.
        const std::string& text = i % 2 ? packet[i / 2].second : packet[i / 2].first;
        // Longer than its column: no such invoice, and a value that can
        // match nothing.
        const auto length = static_cast<unsigned short>(std::min<std::size_t>(text.size(), select.in->getLength(&status, i)));
        unsigned char* at = select.input.data() + select.in->getOffset(&status, i);
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + sizeof length, text.data(), length);
    }
    if (!keptLayout_) {
        // Every packet's select gives the same columns: found once.
        keptLayout_ = select.out;
        keptLength_ = select.out->getMessageLength(&status);
        keptId_ = column(select, "FACT_ID");
        keptPrefix_ = column(select, "PREF_PRE");
        keptNumber_ = column(select, "FACT_NUMERO");
    }
    return readAll(select, &RawJob::keepInvoice);
}

// Only the last packet can be shorter than kPacket, so a long list needs at most two different
// statements. An empty list sends nothing.
void RawJob::readInPackets(const std::vector<std::pair<std::string, std::string>>& invoices)
{
    for (std::size_t from = 0; from < invoices.size(); from += kPacket)
        readPacket({invoices.begin() + static_cast<std::ptrdiff_t>(from),
                    invoices.begin() + static_cast<std::ptrdiff_t>(std::min(invoices.size(), from + kPacket))});
}

// Copies the complete row, not just the fields shown, because saveKept() needs every column's
// value as read to find the row again.
void RawJob::keepInvoice(const unsigned char* row)
{
    Kept invoice;
    invoice.row.assign(row, row + keptLength_);
    std::memcpy(&invoice.id, row + keptId_.offset, sizeof invoice.id);
    invoice.prefix.assign(text(keptPrefix_, row).bytes);
    invoice.number.assign(text(keptNumber_, row).bytes);
    kept_.push_back(std::move(invoice));
}

int RawJob::keptDueDate(const Kept& invoice) const
{
    return dueDateIn(keptLayout_, invoice.row.data());
}

int RawJob::keptSalesperson(const Kept& invoice) const
{
    return salespersonIn(keptLayout_, invoice.row.data());
}

// Fetches with a loop of its own because just the codes are wanted: each row overwrites the one
// before in the same buffer, and the code is column 0 of the select.
std::vector<int> RawJob::activeSalespersons()
{
    Status status(master_);
    Select& list = prepared(activeList_, "SELECT VEND_COD, VEND_NOMBRE FROM VENDEDORES WHERE VEND_ESTADO = 'A'");
    std::vector<int> codes;
    IResultSet* rs = list.statement->openCursor(&status, reading(), list.in, list.input.data(), list.out, 0);
    try {
        while (rs->fetchNext(&status, list.output.data()) == IStatus::RESULT_OK) {
            ISC_LONG code = 0;
            std::memcpy(&code, list.output.data() + list.out->getOffset(&status, 0), sizeof code);
            codes.push_back(code);
        }
    } catch (...) {
        rs->release();
        throw;
    }
    rs->close(&status);
    return codes;
}

// Returns the number of groups, that is, how many of the ids have at least one movement, not the
// total of movements. With ids 5, 6 and 7, and four movements on 5 and one on 7, the result is 2.
// The statement is prepared again only when the number of ids changes.
int RawJob::countMovements(const std::vector<int>& ids)
{
    Status status(master_);
    if (movementsSize_ != ids.size()) {
        release(movementsSelect_, true);
        std::string sql = "SELECT MVCL_IDREF, COUNT(*) FROM MOVIMIENTO_CLIENTES WHERE MVCL_TIPOREF = 31 AND MVCL_IDREF IN (";
        for (std::size_t i = 0; i < ids.size(); ++i)
            sql += i ? ", ?" : "?";
        sql += ") GROUP BY MVCL_IDREF";
        prepared(movementsSelect_, sql.c_str());
        movementsSize_ = ids.size();
    }
    for (unsigned i = 0; i < ids.size(); ++i) {
        const ISC_LONG id = ids[i];
        std::memcpy(movementsSelect_.input.data() + movementsSelect_.in->getOffset(&status, i), &id, sizeof id);
    }
    return readAll(movementsSelect_);
}

// The counterpart of column() for a bare layout: it gives the position instead of the offsets, and
// likewise throws when the name is missing.
int RawJob::columnIndex(IMessageMetadata* meta, const char* name, IMaster* master)
{
    Status status(master);
    const unsigned count = meta->getCount(&status);
    for (unsigned i = 0; i < count; ++i)
        if (std::strcmp(meta->getField(&status, i), name) == 0)
            return static_cast<int>(i);
    throw std::runtime_error(std::string("no column ") + name);
}

int RawJob::salespersonIn(IMessageMetadata* meta, const unsigned char* row) const
{
    Status status(master_);
    const auto i = static_cast<unsigned>(columnIndex(meta, "VEND_COD", master_));
    int v = 0;
    std::memcpy(&v, row + meta->getOffset(&status, i), sizeof v);
    return v;
}

// Gives the date as yyyymmdd, or 0 when it is NULL.
int RawJob::dueDateIn(IMessageMetadata* meta, const unsigned char* row) const
{
    Status status(master_);
    const auto i = static_cast<unsigned>(columnIndex(meta, "FACT_VENCE", master_));
    if (isNull(status, row, meta, i))
        return 0;
    ISC_DATE d;
    std::memcpy(&d, row + meta->getOffset(&status, i), sizeof d);
    unsigned y = 0, m = 0, day = 0;
    util_->decodeDate(d, &y, &m, &day);
    return static_cast<int>(y * 10000 + m * 100 + day);
}

// Reads the row left by lookup(), so a successful lookup must come first; the same goes for
// dueDate().
int RawJob::salesperson() const
{
    return salespersonIn(invoiceById_.out, invoiceById_.output.data());
}

int RawJob::dueDate() const
{
    return dueDateIn(invoiceById_.out, invoiceById_.output.data());
}

// Runs one switch statement in the autocommit transaction, started here if there is none. The
// answer is one integer with a deadline and three without, and just the first counts: callers take
// 1 as done, and a NULL comes back as 0.
int RawJob::switchTrigger(const std::string& sql, const std::string& save, bool withDeadline)
{
    Status status(master_);
    if (!autoCommit_)
        autoCommit_ = begin(kAutoCommitTpb);
    // The switches take the save's name, as the program announces it, and
    // S1 its deadline.
    std::vector<Message::Field> fields = {{SQL_VARYING, 0, 255, 0, 0}};
    if (withDeadline)
        fields.push_back(kInteger);
    Message announcement(master_, fields);
    // The announcement's field holds 255 bytes, so a longer name is cut to fit.
    const auto length = static_cast<unsigned short>(std::min<std::size_t>(save.size(), 255));
    announcement.set(0, length);
    std::memcpy(announcement.at(0) + sizeof length, save.data(), length);
    if (withDeadline)
        announcement.set(1, kDeadlineSeconds);
    Message answer(master_, withDeadline ? std::vector<Message::Field>{kInteger}
                                         : std::vector<Message::Field>{kInteger, kInteger, kInteger});
    attachment_->execute(&status, autoCommit_, 0, sql.c_str(), 3, announcement.meta, announcement.buffer.data(),
                         answer.meta, answer.buffer.data());
    if (isNull(status, answer.buffer.data(), answer.meta, 0))
        return 0;
    ISC_LONG value = 0;
    std::memcpy(&value, answer.at(0), sizeof value);
    return value;
}

// Puts the save on record before it happens: a line in the history and a file in the pending
// folder, whose path is returned for settle(). held_ keeps that file taken while the save runs, so
// that other runs pass over it. Any failure throws, and saveRow() calls this before the trigger is
// touched.
std::string RawJob::owe(int id, const std::string& number, int oldDue, int newDue, int oldSalesperson,
                        int newSalesperson)
{
    static std::atomic<int> counter{0};
    const long process = RunningProcess::currentId();
    const std::string host = RunningProcess::hostName();
    const std::string stamp = localTime("%Y-%m-%d %H:%M:%S");
    // The process id and the counter keep names apart within one second. The 000 is literal text
    // after the seconds, as in "20240315-101502000-4321-1".
    const std::string name = localTime("%Y%m%d-%H%M%S000") + "-" + std::to_string(process) + "-"
        + std::to_string(++counter);
    const std::string line = stamp + " grabación " + name + ": compañía " + database_ + "; usuario " + user_
        + "; factura " + number + " (id " + std::to_string(id) + "); vencimiento " + isoDate(oldDue)
        + " -> " + isoDate(newDue) + "; vendedor " + std::to_string(oldSalesperson) + " -> "
        + std::to_string(newSalesperson) + "\r\n";
    const std::string debt = "compania=" + database_ + "\nusuario=" + user_ + "\nfactura=" + number
        + "\nid=" + std::to_string(id) + "\nmomento=" + localTime("%Y-%m-%dT%H:%M:%S")
        + "\nproceso=" + std::to_string(process) + "\nequipo=" + host + "\n";
    // Puts the base line second: the part of debt from its first newline on is joined after
    // "base=", giving "compania=...", "base=...", "usuario=..." and so on. debts() searches for
    // the first two lines.
    const std::string debtText = "compania=" + database_ + "\nbase=" + base_ + debt.substr(debt.find('\n'));
    const std::string file = save_.journal + kPending + "/" + name + ".txt";
    if (!DurableFile::makeFolder(save_.journal + kPending) || !DurableFile::append(save_.journal + kHistory, line)
        || !(held_ = HeldFile::write(file, debtText)))
        throw std::runtime_error("the save journal in " + save_.journal + " could not be written");
    return file;
}

// Writes the outcome to the history before removing the pending file, so the record does not go
// before its ending has been noted. The save's name is the file's name less the four characters of
// ".txt".
void RawJob::settle(const std::string& debt, const std::string& outcome)
{
    const std::string name = debt.substr(debt.rfind('/') + 1);
    DurableFile::append(save_.journal + kHistory, localTime("%Y-%m-%d %H:%M:%S") + " grabación "
                                                      + name.substr(0, name.size() - 4) + ": " + outcome + "\r\n");
    if (held_)
        held_->remove();
    held_.reset();
}

// Saves the invoice found by the last lookup(), which must have succeeded: its buffer supplies the
// values the row is matched by.
void RawJob::save(int year, int month, int day, int salesperson)
{
    saveRow(invoiceById_.out, invoiceById_.output.data(), invoiceId_, invoiceNumber_, year, month, day, salesperson);
}

// The same save for a row kept by readInPackets(). It needs keptLayout_, so it must be called
// before detach() or leave().
void RawJob::saveKept(const Kept& invoice, int year, int month, int day, int salesperson)
{
    saveRow(keptLayout_, invoice.row.data(), invoice.id, invoice.prefix + invoice.number, year, month, day,
            salesperson);
}

// Updates only if the invoice is still as it was read: a column changed by someone else since then
// makes the WHERE match nothing, and the save fails instead of overwriting that change. All
// statements and messages are built before the journal and the trigger are touched, so an error in
// building them leaves nothing to undo.
void RawJob::saveRow(IMessageMetadata* rowMeta, const unsigned char* row, int id, const std::string& number, int year,
                     int month, int day, int salesperson)
{
    Status status(master_);
    const ISC_DATE due = util_->encodeDate(static_cast<unsigned>(year), static_cast<unsigned>(month),
                                           static_cast<unsigned>(day));

    // The row's update: the two columns set, the row found by every value
    // it had as read (blobs aside; NULL as IS NULL), each in its column's
    // own layout, and RETURNING 1 telling that a row was touched.
    std::string sql = "UPDATE FACTURAS SET VEND_COD = ?, FACT_VENCE = ? WHERE ";
    std::vector<Message::Field> fields = {kInteger, kDate};
    std::vector<unsigned> whereColumns;
    bool first = true;
    const unsigned count = rowMeta->getCount(&status);
    for (unsigned i = 0; i < count; ++i) {
        // The row holds only a blob's id, not its contents, so there is no value here to compare.
        if ((rowMeta->getType(&status, i) & ~1u) == SQL_BLOB)
            continue;
        sql += first ? "" : " AND ";
        first = false;
        sql += rowMeta->getField(&status, i);
        // "= NULL" is never true in SQL, so a NULL column needs its own test and takes no
        // parameter. Columns A, B (NULL) and C give "A = ? AND B IS NULL AND C = ?".
        if (isNull(status, row, rowMeta, i)) {
            sql += " IS NULL";
            continue;
        }
        sql += " = ?";
        whereColumns.push_back(i);
        fields.push_back({rowMeta->getType(&status, i), rowMeta->getSubType(&status, i),
                          rowMeta->getLength(&status, i), rowMeta->getScale(&status, i),
                          rowMeta->getCharSet(&status, i)});
    }
    sql += " RETURNING 1";
    Message update(master_, fields);
    update.set(0, salesperson);
    update.set(1, due);
    // Parameters 0 and 1 are the new values, so the k-th compared column is parameter 2 + k. With
    // B NULL among A, B and C, whereColumns is {0, 2} and these fill parameters 2 and 3.
    for (unsigned k = 0; k < whereColumns.size(); ++k) {
        const unsigned i = whereColumns[k];
        unsigned length = rowMeta->getLength(&status, i);
        if ((rowMeta->getType(&status, i) & ~1u) == SQL_VARYING)
            length += sizeof(unsigned short); // the length word comes first
        std::memcpy(update.at(2 + k), row + rowMeta->getOffset(&status, i), length);
    }
    Message returned(master_, {kInteger});

    // The ledger's due dates follow the invoice's.
    Message ledger(master_, {kDate, kInteger});
    ledger.set(0, due);
    ledger.set(1, id);

    // The debt on the disk before anything is switched; S1.
    const std::string debt = owe(id, number, dueDateIn(rowMeta, row), year * 10000 + month * 100 + day,
                                 salespersonIn(rowMeta, row), salesperson);
    const std::string file = debt.substr(debt.rfind('/') + 1);
    const std::string save = RunningProcess::hostName() + "/" + file.substr(0, file.size() - 4); // no ".txt"
    // Anything but 1 is a refusal. Nothing has been updated yet, so the debt is settled as
    // rejected and the save ends here.
    if (switchTrigger(save_.switchOff, save, true) != 1) {
        settle(debt, "rechazada: el usuario no puede desactivar el disparador");
        throw std::runtime_error("the trigger's switch was refused");
    }

    // The unit of work, then S3 however it ended, then the debt settled.
    ITransaction* unit = begin(kUnitTpb);
    try {
        attachment_->execute(&status, unit, 0, sql.c_str(), 3, update.meta, update.buffer.data(), returned.meta,
                             returned.buffer.data());
        // When no row matched, RETURNING yields NULL. Throwing here leads to the rollback before
        // the ledger is touched.
        if (isNull(status, returned.buffer.data(), returned.meta, 0))
            throw std::runtime_error("the invoice's update did not touch exactly one row");
        attachment_->execute(&status, unit, 0, kLedger, 3, ledger.meta, ledger.buffer.data(), nullptr, nullptr);
        unit->commit(&status); // releases the interface on success
    } catch (...) {
        // The rollback gets a status of its own, and its failure is swallowed so that the first
        // error is the one rethrown. A successful rollback releases the interface; after a failed
        // one that is done by hand.
        Status quiet(master_);
        try {
            unit->rollback(&quiet);
        } catch (...) {
            unit->release();
        }
        switchTrigger(save_.switchOn, save, false);
        settle(debt, "no se grabó nada; disparador activado");
        throw;
    }
    // The invoice is already committed by now, so an answer other than 1 changes only the outcome
    // noted in the history, not the save's success.
    const bool switchedOn = switchTrigger(save_.switchOn, save, false) == 1;
    settle(debt, switchedOn ? "grabada; disparador activado"
                            : "grabada; el disparador lo activa otra grabación en curso");

    // The program ends its kept write transaction every so many saves, so
    // that the old versions of the trigger's row can go (InvoiceSave's
    // kSavesPerAutoCommit): the floor does the same.
    if (++savesInAutoCommit_ >= kSavesPerAutoCommit && autoCommit_) {
        // With autoCommit_ null, the next switchTrigger() starts a fresh transaction and the count
        // begins again.
        savesInAutoCommit_ = 0;
        autoCommit_->commit(&status);
        autoCommit_ = nullptr;
    }
}

std::string RawJob::message(IMaster* master, const FbException& e)
{
    char text[2048];
    master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    return text;
}
