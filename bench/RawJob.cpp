#include "RawJob.h"

#include <cstring>
#include <stdexcept>

using namespace Firebird;

namespace {

// Owns a status wrapper for the length of one call sequence.
struct Status : ThrowStatusWrapper {
    explicit Status(IMaster* master) : ThrowStatusWrapper(master->getStatus()) {}
    ~Status() { dispose(); }
};

const char* const kSalespersons = "SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A'";
const char* const kInvoiceId = "select fact_id from facturas WHERE pref_pre = ? and fact_numero = ?";
const char* const kInvoice = "SELECT * FROM FACTURAS WHERE FACT_ID = ?";
const char* const kTriggerOff = "alter trigger FACTURAS_AU inactive";
const char* const kLedger = "update MOVIMIENTO_CLIENTES set mvcl_vence = ? where mvcl_tiporef = 31 and mvcl_idref = ?";
const char* const kTriggerOn = "alter trigger FACTURAS_AU active";

void putVarchar(unsigned char* at, const std::string& text)
{
    const auto len = static_cast<unsigned short>(text.size());
    std::memcpy(at, &len, sizeof len);
    std::memcpy(at + sizeof len, text.data(), len);
}

} // namespace

RawJob::RawJob(IMaster* master)
    : master_(master), util_(master->getUtilInterface()), provider_(master->getDispatcher())
{
    tpb_ = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
}

RawJob::~RawJob()
{
    try {
        detach();
    } catch (...) {
    }
    if (rowMeta_)
        rowMeta_->release();
    provider_->release();
}

void RawJob::attach(const std::string& database, const std::string& user, const std::string& password)
{
    Status status(master_);
    IXpbBuilder* dpb = util_->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status, isc_dpb_user_name, user.c_str());
    dpb->insertString(&status, isc_dpb_password, password.c_str());
    dpb->insertString(&status, isc_dpb_sql_role_name, "RoleName");
    dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
    try {
        attachment_ = provider_->attachDatabase(&status, database.c_str(), dpb->getBufferLength(&status),
                                                dpb->getBuffer(&status));
    } catch (...) {
        dpb->dispose();
        throw;
    }
    dpb->dispose();
}

void RawJob::detach()
{
    if (!attachment_)
        return;
    Status status(master_);
    for (IStatement*& stmt : statements_) {
        if (stmt)
            stmt->free(&status);
        stmt = nullptr;
    }
    for (ITransaction** kept : {&reading_, &autoCommit_}) {
        if (*kept)
            (*kept)->commit(&status);
        *kept = nullptr;
    }
    attachment_->detach(&status);
    attachment_ = nullptr;
}

void RawJob::leave()
{
    for (IStatement*& stmt : statements_)
        stmt = nullptr;
    reading_ = nullptr;
    autoCommit_ = nullptr;
    attachment_ = nullptr;
}

ITransaction* RawJob::begin(const std::vector<unsigned char>& tpb)
{
    Status status(master_);
    return attachment_->startTransaction(&status, static_cast<unsigned>(tpb.size()), tpb.data());
}

ITransaction* RawJob::reading()
{
    if (!reading_)
        reading_ = begin({isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait});
    return reading_;
}

IStatement* RawJob::prepared(int which, const char* sql)
{
    if (!statements_[which]) {
        Status status(master_);
        statements_[which] = attachment_->prepare(&status, reading(), 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    }
    return statements_[which];
}

int RawJob::salespersons()
{
    Status status(master_);
    IResultSet* rs = prepared(0, kSalespersons)->openCursor(&status, reading(), nullptr, nullptr, nullptr, 0);
    IMessageMetadata* meta = rs->getMetadata(&status);
    std::vector<unsigned char> buffer(meta->getMessageLength(&status));
    int rows = 0;
    while (rs->fetchNext(&status, buffer.data()) == IStatus::RESULT_OK)
        ++rows;
    rs->close(&status);
    meta->release();
    return rows;
}

bool RawJob::lookup(const std::string& prefix, const std::string& number)
{
    Status status(master_);
    // The id by prefix and number; the texts go as they are, no character set.
    IMetadataBuilder* builder = master_->getMetadataBuilder(&status, 2);
    builder->setType(&status, 0, SQL_VARYING + 1);
    builder->setLength(&status, 0, static_cast<unsigned>(std::max<std::size_t>(1, prefix.size())));
    builder->setCharSet(&status, 0, 0);
    builder->setType(&status, 1, SQL_VARYING + 1);
    builder->setLength(&status, 1, static_cast<unsigned>(std::max<std::size_t>(1, number.size())));
    builder->setCharSet(&status, 1, 0);
    IMessageMetadata* in = builder->getMetadata(&status);
    builder->release();
    std::vector<unsigned char> input(in->getMessageLength(&status), 0);
    putVarchar(input.data() + in->getOffset(&status, 0), prefix);
    putVarchar(input.data() + in->getOffset(&status, 1), number);

    IResultSet* rs = prepared(1, kInvoiceId)->openCursor(&status, reading(), in, input.data(), nullptr, 0);
    in->release();
    IMessageMetadata* out = rs->getMetadata(&status);
    std::vector<unsigned char> buffer(out->getMessageLength(&status));
    bool found = false;
    int id = 0;
    if (rs->fetchNext(&status, buffer.data()) == IStatus::RESULT_OK) {
        short nullFlag = 0;
        std::memcpy(&nullFlag, buffer.data() + out->getNullOffset(&status, 0), sizeof nullFlag);
        if (!nullFlag) {
            std::memcpy(&id, buffer.data() + out->getOffset(&status, 0), sizeof id);
            found = true;
        }
    }
    rs->close(&status);
    out->release();
    if (!found)
        return false;

    // The whole row by its id.
    builder = master_->getMetadataBuilder(&status, 1);
    builder->setType(&status, 0, SQL_LONG + 1);
    builder->setLength(&status, 0, sizeof(ISC_LONG));
    in = builder->getMetadata(&status);
    builder->release();
    std::vector<unsigned char> idInput(in->getMessageLength(&status), 0);
    std::memcpy(idInput.data() + in->getOffset(&status, 0), &id, sizeof id);
    rs = prepared(2, kInvoice)->openCursor(&status, reading(), in, idInput.data(), nullptr, 0);
    in->release();
    if (rowMeta_)
        rowMeta_->release();
    rowMeta_ = rs->getMetadata(&status);
    row_.assign(rowMeta_->getMessageLength(&status), 0);
    const bool got = rs->fetchNext(&status, row_.data()) == IStatus::RESULT_OK;
    rs->close(&status);
    invoiceId_ = got ? id : 0;
    return got;
}

int RawJob::columnIndex(const char* name) const
{
    Status status(master_);
    const unsigned count = rowMeta_->getCount(&status);
    for (unsigned i = 0; i < count; ++i)
        if (std::strcmp(rowMeta_->getField(&status, i), name) == 0)
            return static_cast<int>(i);
    throw std::runtime_error(std::string("no column ") + name);
}

int RawJob::salesperson() const
{
    Status status(master_);
    const auto i = static_cast<unsigned>(columnIndex("VEND_COD"));
    int v = 0;
    std::memcpy(&v, row_.data() + rowMeta_->getOffset(&status, i), sizeof v);
    return v;
}

int RawJob::dueDate() const
{
    Status status(master_);
    const auto i = static_cast<unsigned>(columnIndex("FACT_VENCE"));
    short nullFlag = 0;
    std::memcpy(&nullFlag, row_.data() + rowMeta_->getNullOffset(&status, i), sizeof nullFlag);
    if (nullFlag)
        return 0;
    ISC_DATE d;
    std::memcpy(&d, row_.data() + rowMeta_->getOffset(&status, i), sizeof d);
    unsigned y = 0, m = 0, day = 0;
    util_->decodeDate(d, &y, &m, &day);
    return static_cast<int>(y * 10000 + m * 100 + day);
}

void RawJob::switchTrigger(const char* sql)
{
    Status status(master_);
    if (!autoCommit_)
        autoCommit_ = begin({isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                             isc_tpb_wait, isc_tpb_autocommit});
    attachment_->execute(&status, autoCommit_, 0, sql, 3, nullptr, nullptr, nullptr, nullptr);
}

void RawJob::save(int year, int month, int day, int salesperson)
{
    Status status(master_);
    const ISC_DATE due = util_->encodeDate(static_cast<unsigned>(year), static_cast<unsigned>(month),
                                           static_cast<unsigned>(day));
    switchTrigger(kTriggerOff);

    // The row's update: two columns set, the row found by all its values.
    const unsigned count = rowMeta_->getCount(&status);
    std::string sql = "UPDATE FACTURAS SET VEND_COD = ?, FACT_VENCE = ? WHERE ";
    std::vector<unsigned> whereColumns;
    bool first = true;
    for (unsigned i = 0; i < count; ++i) {
        if ((rowMeta_->getType(&status, i) & ~1u) == SQL_BLOB)
            continue;
        short nullFlag = 0;
        std::memcpy(&nullFlag, row_.data() + rowMeta_->getNullOffset(&status, i), sizeof nullFlag);
        sql += first ? "" : " AND ";
        first = false;
        sql += rowMeta_->getField(&status, i);
        if (nullFlag) {
            sql += " IS NULL";
        } else {
            sql += " = ?";
            whereColumns.push_back(i);
        }
    }
    IMetadataBuilder* builder = master_->getMetadataBuilder(&status, static_cast<unsigned>(2 + whereColumns.size()));
    builder->setType(&status, 0, SQL_LONG + 1);
    builder->setLength(&status, 0, sizeof(ISC_LONG));
    builder->setType(&status, 1, SQL_TYPE_DATE + 1);
    builder->setLength(&status, 1, sizeof(ISC_DATE));
    for (unsigned k = 0; k < whereColumns.size(); ++k) {
        const unsigned i = whereColumns[k];
        builder->setType(&status, 2 + k, rowMeta_->getType(&status, i) | 1u);
        builder->setSubType(&status, 2 + k, rowMeta_->getSubType(&status, i));
        builder->setLength(&status, 2 + k, rowMeta_->getLength(&status, i));
        builder->setScale(&status, 2 + k, rowMeta_->getScale(&status, i));
        builder->setCharSet(&status, 2 + k, rowMeta_->getCharSet(&status, i));
    }
    IMessageMetadata* in = builder->getMetadata(&status);
    builder->release();
    std::vector<unsigned char> input(in->getMessageLength(&status), 0);
    std::memcpy(input.data() + in->getOffset(&status, 0), &salesperson, sizeof salesperson);
    std::memcpy(input.data() + in->getOffset(&status, 1), &due, sizeof due);
    for (unsigned k = 0; k < whereColumns.size(); ++k) {
        const unsigned i = whereColumns[k];
        unsigned len = rowMeta_->getLength(&status, i);
        if ((rowMeta_->getType(&status, i) & ~1u) == SQL_VARYING)
            len += sizeof(unsigned short); // the length word comes first
        std::memcpy(input.data() + in->getOffset(&status, 2 + k), row_.data() + rowMeta_->getOffset(&status, i), len);
    }

    sql += " RETURNING 1";
    builder = master_->getMetadataBuilder(&status, 2);
    builder->setType(&status, 0, SQL_TYPE_DATE + 1);
    builder->setLength(&status, 0, sizeof(ISC_DATE));
    builder->setType(&status, 1, SQL_LONG + 1);
    builder->setLength(&status, 1, sizeof(ISC_LONG));
    IMessageMetadata* ledgerMeta = builder->getMetadata(&status);
    builder->release();
    std::vector<unsigned char> ledger(ledgerMeta->getMessageLength(&status), 0);
    std::memcpy(ledger.data() + ledgerMeta->getOffset(&status, 0), &due, sizeof due);
    std::memcpy(ledger.data() + ledgerMeta->getOffset(&status, 1), &invoiceId_, sizeof invoiceId_);
    builder = master_->getMetadataBuilder(&status, 1);
    builder->setType(&status, 0, SQL_LONG + 1);
    builder->setLength(&status, 0, sizeof(ISC_LONG));
    IMessageMetadata* out = builder->getMetadata(&status);
    builder->release();
    std::vector<unsigned char> returned(out->getMessageLength(&status), 0);

    ITransaction* tra = begin(tpb_);
    try {
        attachment_->execute(&status, tra, 0, sql.c_str(), 3, in, input.data(), out, returned.data());
        short nullFlag = 0;
        std::memcpy(&nullFlag, returned.data() + out->getNullOffset(&status, 0), sizeof nullFlag);
        if (nullFlag)
            throw std::runtime_error("the invoice's update did not touch exactly one row");
        attachment_->execute(&status, tra, 0, kLedger, 3, ledgerMeta, ledger.data(), nullptr, nullptr);
        tra->commit(&status);
    } catch (...) {
        Status quiet(master_);
        try {
            tra->rollback(&quiet);
        } catch (...) {
        }
        in->release();
        out->release();
        ledgerMeta->release();
        switchTrigger(kTriggerOn);
        throw;
    }
    in->release();
    out->release();
    ledgerMeta->release();
    switchTrigger(kTriggerOn);
}
std::string RawJob::message(const FbException& e) const
{
    char text[2048];
    util_->formatStatus(text, sizeof text, e.getStatus());
    return text;
}
