/*
 * Prepares SQL statements, turns parameter values into the input message the Firebird API takes,
 * and runs them. Each run goes through bind, which picks a format for each value, gets a message
 * layout for those formats and fills the buffer. execute and openCursor then run the prepared
 * statement with that message, while the static calls meet in executeForOutputs, which prepares
 * only when typed text has to know its column. The layout, its offsets and the input buffer belong
 * to the statement object and are reused between runs, so a bound message holds only until the
 * next bind. Rows go to FbCursor, which reads them with offsets measured once at the prepare.
 */
#include "FbStatement.h"

#include "CallWhileWaiting.h"
#include "CharacterSet.h"
#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbClient.h"
#include "FbCursor.h"
#include "FbStatus.h"
#include "FbTransaction.h"
#include "TextDoesNotFit.h"
#include "ValueCodec.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include <ibase.h>

using namespace Firebird;

namespace {

// Longest text that goes out as a SQL_VARYING. formatOf caps the room for typed text at it and
// refuses untyped text that is longer.
constexpr unsigned kMaxVarchar = 32765;

// Owns the metadata of one input message.
struct MetadataHolder {
    IMessageMetadata* meta = nullptr;
    MetadataHolder() = default;
    MetadataHolder(MetadataHolder&& o) noexcept : meta(o.meta) { o.meta = nullptr; }
    MetadataHolder& operator=(MetadataHolder&& o) noexcept
    {
        // The swap hands the old pointer to the other holder, whose destructor releases it, so
        // neither layout leaks.
        std::swap(meta, o.meta);
        return *this;
    }
    ~MetadataHolder() { if (meta) meta->release(); }
};

// Creates a blob in the transaction, fills it and leaves its id in id for the caller to put in the
// message. Empty data writes no segment and gives an empty blob, which is not the same as NULL.
void writeBlob(FbAttachment& attachment, FbTransaction& transaction, const QByteArray& data,
               ISC_QUAD* id)
{
    FbStatus status(attachment.watch());
    IBlob* blob = nullptr;
    status.call([&] { blob = attachment.get()->createBlob(&status, transaction.get(), id, 0, nullptr); });
    try {
        // The length of a segment has to fit in 16 bits, so the data goes in pieces: 70000 bytes
        // are sent as 32768, 32768 and 4464.
        for (qsizetype pos = 0; pos < data.size(); pos += 32768) {
            const auto len = static_cast<unsigned>(std::min<qsizetype>(32768, data.size() - pos));
            status.call([&] { blob->putSegment(&status, len, data.constData() + pos); });
        }
        status.call([&] { blob->close(&status); }); // releases the interface on success
    } catch (...) {
        // Reached only when a segment or the close failed, so the interface is still held here and
        // has to be let go.
        blob->release();
        throw;
    }
}

} // namespace

// A run's input: the statement's kept layout (not owned) and the values.
// The values' layout and bytes; the bytes are the statement's own buffer,
// good until its next bind.
struct FbStatement::Message {
    // Both pointers stay null when there are no inputs, and the execute calls take them like that.
    IMessageMetadata* meta = nullptr;
    unsigned char* buffer = nullptr;
};

namespace {

// Longest text an output gives back, in UTF-8 bytes.
constexpr unsigned kOutputTextBytes = 1024;
constexpr unsigned kUtf8 = 4;

// The output message of a RETURNING or of an executable block's row.
MetadataHolder outputsOf(const std::vector<OutputKind>& outputs)
{
    FbStatus status;
    IMetadataBuilder* builder = FbClient::master()->getMetadataBuilder(&status, static_cast<unsigned>(outputs.size()));
    MetadataHolder holder;
    try {
        for (unsigned i = 0; i < outputs.size(); ++i) {
            if (outputs[i] == OutputKind::Integer) {
                // The low bit of a Firebird type marks it nullable, hence the + 1. Without it the
                // output could not report NULL.
                builder->setType(&status, i, SQL_LONG + 1);
                builder->setLength(&status, i, sizeof(ISC_LONG));
                builder->setScale(&status, i, 0);
            } else {
                builder->setType(&status, i, SQL_VARYING + 1);
                // The length counts the text only. The message also holds a two-byte count in
                // front of it, which executeForOutputs reads first.
                builder->setLength(&status, i, kOutputTextBytes);
                builder->setCharSet(&status, i, kUtf8);
            }
        }
        holder.meta = builder->getMetadata(&status);
    } catch (...) {
        builder->release();
        throw;
    }
    builder->release();
    return holder;
}

} // namespace

// Prepares the statement and reads all that later runs need from its output columns: the field
// definitions, each column's place in the row message and the message's length.
FbStatement::FbStatement(FbAttachment& attachment, FbTransaction& transaction,
                         const QByteArray& sql)
    : attachment_(attachment)
{
    FbStatus status(attachment.watch());
    status.call([&] {
        // Length 0 makes the API read the text up to its terminating zero. The prefetch flag
        // brings the metadata along with the prepare, so the reads below need no further exchange
        // with the server.
        statement_ = attachment.get()->prepare(&status, transaction.get(), 0, sql.constData(), attachment.dialect(),
                                               IStatement::PREPARE_PREFETCH_METADATA);
    });
    try {
        output_ = statement_->getOutputMetadata(&status);
        const unsigned count = output_->getCount(&status);
        auto fields = std::make_shared<std::vector<FieldDef>>();
        fields->reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            FieldDef def;
            def.name = output_->getAlias(&status, i);
            if (def.name.isEmpty())
                def.name = output_->getField(&status, i);
            ColumnFormat& f = def.format;
            // Drops the nullable bit, so that types compare equal to the plain SQL_ constants.
            // Nullability is read separately into required.
            f.sqlType = output_->getType(&status, i) & ~1u;
            f.subType = output_->getSubType(&status, i);
            f.scale = output_->getScale(&status, i);
            f.length = output_->getLength(&status, i);
            // The low byte is the character set's id; Firebird keeps the collation in the byte
            // above it.
            f.charSet = output_->getCharSet(&status, i) & 0xFF;
            def.type = ValueCodec::typeOf(f);
            // Firebird counts decimals downwards: a column with two decimals has scale -2 and gets
            // 2 here.
            def.scale = def.type == FieldType::Numeric ? -f.scale : 0;
            // The format's length is in bytes and the field's size in characters: 40 bytes at four
            // bytes a character give 10.
            if (def.type == FieldType::String || def.type == FieldType::FixedString)
                def.size = static_cast<int>(f.length / CharacterSet::maxBytesPerChar(f.charSet));
            def.required = !output_->isNullable(&status, i);
            // Only a timestamp needs the database's dialect: a statement
            // without one costs no question to the server.
            def.legacyDate = f.sqlType == SQL_TIMESTAMP && attachment.databaseDialect() == 1;
            fields->push_back(std::move(def));
        }
        // This waits until the vector is full, because each entry points at a format inside it.
        // Handing the shared pointer to fields_ afterwards moves no element, so the pointers stay
        // good as long as fields_ lives.
        rowLayout_.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            rowLayout_.push_back({output_->getNullOffset(&status, i), output_->getOffset(&status, i),
                                  &(*fields)[i].format});
        rowLength_ = output_->getMessageLength(&status);
        fields_ = std::move(fields);
    } catch (...) {
        // A constructor that throws gets no destructor call, so what was acquired so far is
        // released by hand.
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
    if (input_)
        input_->release();
    if (bound_)
        bound_->release();
    // There is no statement after abandon(), nor in an object made only to bind values. The
    // layouts above are still released in both cases.
    if (!statement_)
        return;
    FbStatus status(attachment_.watch());
    try {
        status.call([&] { statement_->free(&status); }); // releases the interface on success
    } catch (const CallWhileWaiting&) {
        // Left as it is: letting it go would reach the server under the
        // attachment's waiting call.
    } catch (...) {
        statement_->release();
    }
}

// Goes by the output columns alone. It needs an object built from SQL text, as the bind-only
// constructor leaves fields_ unset.
bool FbStatement::hasResultSet() const
{
    return !fields_->empty();
}

// Picks the format a value is sent in; the first match wins. An explicit format comes first, then
// typed text, then the declared Blob type, then the value's own kind. A NULL has no kind, so the
// declared type decides for Integer, Numeric and Date, and other NULLs fall through to the text
// format at the end.
ColumnFormat FbStatement::formatOf(const Input& in, unsigned index)
{
    if (in.format)
        return *in.format;
    const Value& v = in.value;
    if (v.isTyped()) {
        // Typed text takes the bytes of the column it meets.
        const ColumnFormat& column = typedTextFormat(index);
        // typedTextFormat reports CHAR columns as SQL_VARYING too, so this test covers them.
        if (column.sqlType == SQL_VARYING || column.sqlType == SQL_BLOB)
            return column;
        // Not text: the server reads the number or date that it spells.
        const auto room = static_cast<unsigned>(v.typedText().size()) * CharacterSet::maxBytesPerChar(CharacterSet::kUtf8);
        // Room for the longest encoding of the text: ten characters at four bytes each get 40. The
        // clamp gives empty text 4 bytes and stops at kMaxVarchar.
        return {SQL_VARYING, 0, 0, std::clamp(room, 4u, kMaxVarchar), CharacterSet::kUtf8};
    }
    if (in.type == FieldType::Blob)
        return {SQL_BLOB, isc_blob_text, 0, sizeof(ISC_QUAD), CharacterSet::kNone};
    if (v.isInteger() || (v.isNull() && in.type == FieldType::Integer))
        return {SQL_INT64, 0, 0, sizeof(ISC_INT64), 0};
    // The scale is negated back to Firebird's sign: a value with two decimals is sent with scale
    // -2. A NULL has no scale to read, so it takes -2 outright.
    if (v.isNumeric() || (v.isNull() && in.type == FieldType::Numeric))
        return {SQL_INT64, 0, v.isNull() ? -2 : -v.scale(), sizeof(ISC_INT64), 0};
    if (v.isDate() || (v.isNull() && in.type == FieldType::Date))
        return {SQL_TYPE_DATE, 0, 0, sizeof(ISC_DATE), 0};
    if (v.isFloating())
        return {SQL_DOUBLE, 0, 0, sizeof(double), 0};
    if (v.isTime())
        return {SQL_TYPE_TIME, 0, 0, sizeof(ISC_TIME), 0};
    if (v.isTimestamp())
        return {SQL_TIMESTAMP, 0, 0, sizeof(ISC_TIMESTAMP), 0};
    if (v.isBoolean())
        return {SQL_BOOLEAN, 0, 0, 1, 0};
    // Text and anything else: its bytes as they are (NONE: no conversion).
    const QByteArray bytes = v.bytes();
    if (bytes.size() > static_cast<qsizetype>(kMaxVarchar))
        throw DatabaseError(QStringLiteral("Un texto de %1 caracteres es demasiado largo").arg(bytes.size()));
    // The length is this value's own byte count, at least 1 for empty text. So "abc" and "abcd"
    // give different formats, and inputLayout builds a new layout when one follows the other.
    return {SQL_VARYING, 0, 0, std::max(1u, static_cast<unsigned>(bytes.size())), CharacterSet::kNone};
}

// Needs a prepared statement the first time an index is met. The reference points into
// typedFormats_, which a later call with a higher index may reallocate, so callers copy it before
// asking again.
const ColumnFormat& FbStatement::typedTextFormat(unsigned index)
{
    if (typedFormats_.size() <= index)
        typedFormats_.resize(index + 1);
    std::optional<ColumnFormat>& kept = typedFormats_[index];
    if (kept)
        return *kept;
    FbStatus status;
    if (!input_)
        input_ = statement_->getInputMetadata(&status);
    const unsigned type = input_->getType(&status, index) & ~1u;
    const unsigned charSet = input_->getCharSet(&status, index) & 0xFF;
    // CHAR is sent as VARCHAR, so the text carries its own length and needs no padding to the
    // column's width.
    if (type == SQL_TEXT || type == SQL_VARYING)
        kept = ColumnFormat{SQL_VARYING, 0, 0, std::max(1u, input_->getLength(&status, index)), charSet};
    else if (type == SQL_BLOB)
        kept = ColumnFormat{SQL_BLOB, input_->getSubType(&status, index), 0, sizeof(ISC_QUAD), charSet};
    else
        kept = ColumnFormat{type, 0, 0, 0, charSet}; // not text: formatOf spells it out
    return *kept;
}

// The result belongs to the statement. Building a new layout releases the former one, so a Message
// from an earlier bind must not be used after that.
IMessageMetadata* FbStatement::inputLayout(const std::vector<ColumnFormat>& formats)
{
    if (bound_ && formats == boundFormats_)
        return bound_;
    FbStatus status;
    IMetadataBuilder* builder = FbClient::master()->getMetadataBuilder(&status, static_cast<unsigned>(formats.size()));
    MetadataHolder built;
    try {
        for (unsigned i = 0; i < formats.size(); ++i) {
            const ColumnFormat& f = formats[i];
            // Every parameter is declared nullable, whatever its value, so the same layout serves
            // a later run that binds NULL there.
            builder->setType(&status, i, f.sqlType + 1);
            builder->setSubType(&status, i, f.subType);
            builder->setLength(&status, i, f.length);
            builder->setScale(&status, i, f.scale);
            builder->setCharSet(&status, i, f.charSet);
        }
        built.meta = builder->getMetadata(&status);
    } catch (...) {
        builder->release();
        throw;
    }
    builder->release();
    std::vector<Slot> where;
    where.reserve(formats.size());
    for (unsigned i = 0; i < formats.size(); ++i)
        where.push_back({built.meta->getNullOffset(&status, i), built.meta->getOffset(&status, i)});
    const unsigned length = built.meta->getMessageLength(&status);
    // Kept only once it is whole.
    std::swap(bound_, built.meta);
    // After the swap, built holds the former layout and releases it on return.
    boundFormats_ = formats;
    boundSlots_ = std::move(where);
    boundLength_ = length;
    return bound_;
}

// Must run before each execution and in the same transaction, since blob contents are sent to the
// server from here, ahead of the statement that refers to them.
FbStatement::Message FbStatement::bind(FbTransaction& transaction, const std::vector<Input>& inputs)
{
    Message message;
    if (inputs.empty())
        return message;
    std::vector<ColumnFormat>& formats = inputFormats_;
    formats.clear();
    for (unsigned i = 0; i < inputs.size(); ++i)
        formats.push_back(formatOf(inputs[i], i));

    message.meta = inputLayout(formats);
    // Clears whatever the previous run left. The pointer is taken only afterwards, because assign
    // may move the buffer.
    inputBuffer_.assign(boundLength_, 0);
    message.buffer = inputBuffer_.data();
    unsigned char* buf = message.buffer;
    for (unsigned i = 0; i < inputs.size(); ++i) {
        const Input& in = inputs[i];
        const ColumnFormat& f = formats[i];
        auto* nullFlag = reinterpret_cast<short*>(buf + boundSlots_[i].nullOffset);
        unsigned char* data = buf + boundSlots_[i].offset;
        // -1 marks NULL. The data bytes stay zero and nothing is encoded.
        if (in.value.isNull()) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        // The message carries only a blob's id, so the contents are written first and the id
        // copied in. Typed text is converted to the column's character set, and one character that
        // set lacks refuses the whole value; other values go as their bytes are.
        if (f.sqlType == SQL_BLOB) {
            QByteArray bytes = in.value.bytes();
            if (in.value.isTyped()) {
                const auto encoded = CharacterSet::encode(in.value.typedText(), f.charSet);
                if (!encoded)
                    throw TextDoesNotFit(QStringLiteral("El texto tiene caracteres que la columna %1 no puede guardar")
                                             .arg(QString::fromLatin1(in.column)));
                bytes = *encoded;
            }
            ISC_QUAD id{};
            writeBlob(attachment_, transaction, bytes, &id);
            std::memcpy(data, &id, sizeof id);
            continue;
        }
        // An unnamed value is named by its position, only ever in a refusal's
        // message: the digits stay on the stack, wrapped, not copied.
        char position[12];
        // Positions count from 1. to_chars writes no terminating zero, so the number of digits is
        // passed along with the pointer.
        const auto digits = std::to_chars(position, position + sizeof position, i + 1).ptr - position;
        ValueCodec::encode(f, in.value, data,
                           in.column.isEmpty() ? QByteArray::fromRawData(position, digits) : in.column);
    }
    return message;
}

quint64 FbStatement::execute(FbTransaction& transaction, const std::vector<Input>& inputs)
{
    Message message = bind(transaction, inputs);
    FbStatus status(attachment_.watch());
    quint64 touched = 0;
    // The count is read inside the same watched call, straight after the run it belongs to.
    status.call([&] {
        statement_->execute(&status, transaction.get(), message.meta, message.buffer, nullptr, nullptr);
        touched = statement_->getAffectedRecords(&status);
    });
    return touched;
}

bool FbStatement::executeOnce(FbAttachment& attachment, FbTransaction& transaction, const QByteArray& sql,
                              const std::vector<Input>& inputs, bool singleRow)
{
    // A returned NULL and no row both come out as false, because executeForInteger gives none for
    // either.
    if (singleRow)
        return executeForInteger(attachment, transaction, sql, inputs).has_value();
    executeForOutputs(attachment, transaction, sql, inputs, {});
    return true;
}

std::optional<qint32> FbStatement::executeForInteger(FbAttachment& attachment, FbTransaction& transaction,
                                                     const QByteArray& sql, const std::vector<Input>& inputs)
{
    // One output was asked for, so the list has exactly one value, NULL when no row came.
    const Value value = executeForOutputs(attachment, transaction, sql, inputs, {OutputKind::Integer})[0];
    if (value.isNull())
        return std::nullopt;
    return value.toInt();
}

std::vector<Value> FbStatement::executeForOutputs(FbAttachment& attachment, FbTransaction& transaction,
                                                  const QByteArray& sql, const std::vector<Input>& inputs,
                                                  const std::vector<OutputKind>& outputs)
{
    // Typed text without a format takes its column's, which only a prepared statement can tell.
    // One such value is enough to cost the separate prepare.
    const bool needsParameters = std::any_of(inputs.begin(), inputs.end(), [](const Input& in) {
        return !in.format && in.value.isTyped();
    });
    // Without a prepared statement, this one only binds the values.
    const std::unique_ptr<FbStatement> prepared(needsParameters ? new FbStatement(attachment, transaction, sql)
                                                                : new FbStatement(attachment));
    // The message points into prepared, so prepared has to live until the call below has run.
    Message message = prepared->bind(transaction, inputs);
    MetadataHolder output;
    std::vector<unsigned char> outBuffer;
    FbStatus status(attachment.watch());
    if (!outputs.empty()) {
        output = outputsOf(outputs);
        outBuffer.assign(output.meta->getMessageLength(&status), 0);
        // No row leaves the buffer as it is: every value NULL.
        for (unsigned i = 0; i < outputs.size(); ++i) {
            const short null = -1;
            std::memcpy(outBuffer.data() + output.meta->getNullOffset(&status, i), &null, sizeof null);
        }
    }
    void* in = message.buffer;
    void* out = outBuffer.empty() ? nullptr : outBuffer.data();
    status.call([&] {
        if (needsParameters)
            prepared->statement_->execute(&status, transaction.get(), message.meta, in, output.meta, out);
        else
            attachment.get()->execute(&status, transaction.get(), 0, sql.constData(), attachment.dialect(),
                                      message.meta, in, output.meta, out);
    });
    std::vector<Value> values;
    values.reserve(outputs.size());
    // Without outputs this loop does not run, and output.meta, null in that case, is never
    // touched.
    for (unsigned i = 0; i < outputs.size(); ++i) {
        short nullFlag = 0;
        std::memcpy(&nullFlag, outBuffer.data() + output.meta->getNullOffset(&status, i), sizeof nullFlag);
        const unsigned char* at = outBuffer.data() + output.meta->getOffset(&status, i);
        if (nullFlag != 0) {
            values.emplace_back();
        } else if (outputs[i] == OutputKind::Integer) {
            ISC_LONG value = 0;
            std::memcpy(&value, at, sizeof value);
            values.push_back(Value::integer(value));
        } else {
            // A varying value is a two-byte count followed by its bytes: "hola" lies there as 4
            // and then four bytes. The count is capped at the room the layout gave the text.
            unsigned short length = 0;
            std::memcpy(&length, at, sizeof length);
            values.push_back(Value::text(QByteArray(reinterpret_cast<const char*>(at) + sizeof length,
                                                    std::min<unsigned>(length, kOutputTextBytes))));
        }
    }
    return values;
}

// The cursor takes over the result set but only refers to rowLayout_, so this statement must
// outlive it. The columns are shared, and rows kept from the cursor can hold them longer.
std::unique_ptr<FbCursor> FbStatement::openCursor(FbTransaction& transaction,
                                                  const std::vector<Input>& inputs)
{
    Message message = bind(transaction, inputs);
    FbStatus status(attachment_.watch());
    IResultSet* rs = nullptr;
    // Passing output_ makes the rows arrive in the very layout whose offsets rowLayout_ holds.
    // Flags 0 ask for a forward-only cursor.
    status.call([&] { rs = statement_->openCursor(&status, transaction.get(), message.meta, message.buffer, output_, 0); });
    return std::make_unique<FbCursor>(attachment_, transaction, rs, rowLayout_, rowLength_, fields_);
}
