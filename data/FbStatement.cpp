#include "FbStatement.h"

#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbClient.h"
#include "FbCursor.h"
#include "FbStatus.h"
#include "FbTransaction.h"

#include <cstring>

using namespace Firebird;

namespace {

constexpr int kMaxVarchar = 32765;

FieldType typeOf(unsigned sqlType, int scale, int subType)
{
    switch (sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
        return scale < 0 ? FieldType::Numeric : FieldType::Integer;
    case SQL_INT64:
        return FieldType::Numeric;
    case SQL_VARYING:
        return FieldType::String;
    case SQL_TEXT:
        return FieldType::FixedString;
    case SQL_TYPE_DATE:
        return FieldType::Date;
    case SQL_BLOB:
        return subType == 1 ? FieldType::Blob : FieldType::Unknown;
    default:
        return FieldType::Unknown;
    }
}

// Owns the metadata of one input message.
struct MetadataHolder {
    IMessageMetadata* meta = nullptr;
    MetadataHolder() = default;
    MetadataHolder(MetadataHolder&& o) noexcept : meta(o.meta) { o.meta = nullptr; }
    ~MetadataHolder() { if (meta) meta->release(); }
};

void writeBlob(FbAttachment& attachment, FbTransaction& transaction, const QByteArray& data,
               ISC_QUAD* id)
{
    FbStatus status;
    IBlob* blob = attachment.get()->createBlob(&status, transaction.get(), id, 0, nullptr);
    try {
        for (qsizetype pos = 0; pos < data.size(); pos += 32768) {
            const auto len = static_cast<unsigned>(std::min<qsizetype>(32768, data.size() - pos));
            blob->putSegment(&status, len, data.constData() + pos);
        }
        blob->close(&status);
    } catch (...) {
        blob->release();
        throw;
    }
}

} // namespace

struct FbStatement::Message {
    MetadataHolder metadata;
    std::vector<unsigned char> buffer;
};

FbStatement::FbStatement(FbAttachment& attachment, FbTransaction& transaction,
                         const QByteArray& sql)
    : attachment_(attachment)
{
    FbStatus status;
    statement_ = attachment.get()->prepare(&status, transaction.get(), 0, sql.constData(),
                                           attachment.dialect(),
                                           IStatement::PREPARE_PREFETCH_METADATA);
    try {
        output_ = statement_->getOutputMetadata(&status);
        const unsigned count = output_->getCount(&status);
        fields_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            FieldDef def;
            def.name = output_->getAlias(&status, i);
            if (def.name.isEmpty())
                def.name = output_->getField(&status, i);
            const unsigned type = output_->getType(&status, i) & ~1u;
            def.scale = -output_->getScale(&status, i);
            def.type = typeOf(type, -def.scale, output_->getSubType(&status, i));
            if (def.type == FieldType::Unknown)
                throw DatabaseError(QStringLiteral("La columna %1 es de un tipo que este programa no maneja")
                                        .arg(QString::fromLatin1(def.name)));
            if (def.type == FieldType::String || def.type == FieldType::FixedString) {
                const unsigned charset = output_->getCharSet(&status, i) & 0xFF;
                const unsigned bytesPerChar = charset == 4 ? 4 : (charset == 3 ? 3 : 1);
                def.size = static_cast<int>(output_->getLength(&status, i) / bytesPerChar);
            }
            def.required = !output_->isNullable(&status, i);
            fields_.push_back(std::move(def));
        }
    } catch (...) {
        if (output_)
            output_->release();
        statement_->release();
        throw;
    }
}

FbStatement::~FbStatement()
{
    if (output_)
        output_->release();
    FbStatus status;
    try {
        statement_->free(&status);
    } catch (...) {
        statement_->release();
    }
}

bool FbStatement::hasResultSet() const
{
    return !fields_.empty();
}

FbStatement::Message FbStatement::bind(FbTransaction& transaction, const std::vector<Input>& inputs)
{
    Message message;
    if (inputs.empty())
        return message;
    FbStatus status;
    IMetadataBuilder* builder = FbClient::master()->getMetadataBuilder(&status, static_cast<unsigned>(inputs.size()));
    try {
        for (unsigned i = 0; i < inputs.size(); ++i) {
            const Input& in = inputs[i];
            switch (in.type) {
            case FieldType::Integer:
                builder->setType(&status, i, SQL_LONG + 1);
                builder->setLength(&status, i, sizeof(ISC_LONG));
                builder->setScale(&status, i, 0);
                break;
            case FieldType::Numeric:
                builder->setType(&status, i, SQL_INT64 + 1);
                builder->setLength(&status, i, sizeof(ISC_INT64));
                builder->setScale(&status, i, in.value.isNull() ? -2 : -in.value.scale());
                break;
            case FieldType::Date:
                builder->setType(&status, i, SQL_TYPE_DATE + 1);
                builder->setLength(&status, i, sizeof(ISC_DATE));
                break;
            case FieldType::Blob:
                builder->setType(&status, i, SQL_BLOB + 1);
                builder->setSubType(&status, i, 1);
                builder->setLength(&status, i, sizeof(ISC_QUAD));
                builder->setCharSet(&status, i, 0);
                break;
            default: {
                const QByteArray bytes = in.value.bytes();
                if (bytes.size() > kMaxVarchar)
                    throw DatabaseError(QStringLiteral("Un texto de %1 caracteres es demasiado largo")
                                            .arg(bytes.size()));
                builder->setType(&status, i, SQL_VARYING + 1);
                builder->setLength(&status, i, static_cast<unsigned>(std::max<qsizetype>(1, bytes.size())));
                builder->setCharSet(&status, i, 0); // NONE: the bytes go as they are
                break;
            }
            }
        }
        message.metadata.meta = builder->getMetadata(&status);
    } catch (...) {
        builder->release();
        throw;
    }
    builder->release();

    IMessageMetadata* meta = message.metadata.meta;
    message.buffer.assign(meta->getMessageLength(&status), 0);
    unsigned char* buf = message.buffer.data();
    for (unsigned i = 0; i < inputs.size(); ++i) {
        const Input& in = inputs[i];
        auto* nullFlag = reinterpret_cast<short*>(buf + meta->getNullOffset(&status, i));
        unsigned char* data = buf + meta->getOffset(&status, i);
        if (in.value.isNull()) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        switch (in.type) {
        case FieldType::Integer: {
            const ISC_LONG v = in.value.toInt();
            std::memcpy(data, &v, sizeof v);
            break;
        }
        case FieldType::Numeric: {
            const ISC_INT64 v = in.value.scaled();
            std::memcpy(data, &v, sizeof v);
            break;
        }
        case FieldType::Date: {
            const QDate d = in.value.toDate();
            const ISC_DATE v = FbClient::util()->encodeDate(static_cast<unsigned>(d.year()),
                                                            static_cast<unsigned>(d.month()),
                                                            static_cast<unsigned>(d.day()));
            std::memcpy(data, &v, sizeof v);
            break;
        }
        case FieldType::Blob: {
            ISC_QUAD id{};
            writeBlob(attachment_, transaction, in.value.bytes(), &id);
            std::memcpy(data, &id, sizeof id);
            break;
        }
        default: {
            const QByteArray bytes = in.value.bytes();
            const auto len = static_cast<unsigned short>(bytes.size());
            std::memcpy(data, &len, sizeof len);
            std::memcpy(data + sizeof len, bytes.constData(), len);
            break;
        }
        }
    }
    return message;
}

quint64 FbStatement::execute(FbTransaction& transaction, const std::vector<Input>& inputs)
{
    Message message = bind(transaction, inputs);
    FbStatus status;
    statement_->execute(&status, transaction.get(), message.metadata.meta,
                        message.buffer.empty() ? nullptr : message.buffer.data(), nullptr, nullptr);
    return statement_->getAffectedRecords(&status);
}

std::unique_ptr<FbCursor> FbStatement::openCursor(FbTransaction& transaction,
                                                  const std::vector<Input>& inputs)
{
    Message message = bind(transaction, inputs);
    FbStatus status;
    IResultSet* rs = statement_->openCursor(&status, transaction.get(), message.metadata.meta,
                                            message.buffer.empty() ? nullptr : message.buffer.data(),
                                            output_, 0);
    return std::make_unique<FbCursor>(attachment_, transaction, rs, output_, fields_);
}
