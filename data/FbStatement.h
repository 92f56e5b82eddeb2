#pragma once

#include "FieldDef.h"
#include "OutputKind.h"
#include "Value.h"

#include <firebird/Interface.h>

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

#include "FbCursor.h"

class FbAttachment;
class FbTransaction;

// One prepared statement. Values are bound as typed input parameters, so
// no value is ever spliced into the statement's text.
class FbStatement {
public:
    // A parameter's value. With a column's format it goes in that column's
    // own type, length, scale and character set, exactly as read. Without
    // one, typed text takes the bytes of the column it meets (the statement
    // knows its parameters' columns) and other values go in their own type
    // for the server to convert.
    struct Input {
        FieldType type;
        Value value;
        std::optional<ColumnFormat> format = std::nullopt;
        QByteArray column = {}; // names the column in errors
    };

    FbStatement(FbAttachment& attachment, FbTransaction& transaction, const QByteArray& sql);
    ~FbStatement();
    FbStatement(const FbStatement&) = delete;
    FbStatement& operator=(const FbStatement&) = delete;

    const std::vector<FieldDef>& fields() const { return *fields_; }
    const Columns& columns() const { return fields_; }
    bool hasResultSet() const;
    // Forgets the statement without a word to the server: for the end of
    // the process.
    void abandon() { statement_ = nullptr; }

    // Runs a statement without a result set; gives the rows it touched.
    quint64 execute(FbTransaction& transaction, const std::vector<Input>& inputs);

    // Prepares and runs a statement without a result set in one exchange
    // with the server, when its values need no look at its parameters (typed
    // text does: then it is prepared first). With singleRow, the statement
    // ends in RETURNING of one value and tells whether a row gave it; a
    // statement that meets more than one row is refused by the server.
    static bool executeOnce(FbAttachment& attachment, FbTransaction& transaction, const QByteArray& sql,
                            const std::vector<Input>& inputs, bool singleRow = false);
    // The same for a statement that gives back one integer (a RETURNING, an
    // executable block's output): the value, or none when it gave NULL or
    // no row.
    static std::optional<qint32> executeForInteger(FbAttachment& attachment, FbTransaction& transaction,
                                                   const QByteArray& sql, const std::vector<Input>& inputs);
    // The same for a block that gives back one row of these outputs: a
    // value for each (NULL for each when it gave no row), in one exchange.
    static std::vector<Value> executeForOutputs(FbAttachment& attachment, FbTransaction& transaction,
                                                const QByteArray& sql, const std::vector<Input>& inputs,
                                                const std::vector<OutputKind>& outputs);
    std::unique_ptr<FbCursor> openCursor(FbTransaction& transaction,
                                         const std::vector<Input>& inputs);

private:
    explicit FbStatement(FbAttachment& attachment) : attachment_(attachment) {}
    struct Message;
    // Where a value lies in the input message.
    struct Slot {
        unsigned nullOffset;
        unsigned offset;
    };
    Message bind(FbTransaction& transaction, const std::vector<Input>& inputs);
    ColumnFormat formatOf(const Input& input, unsigned index);
    // The text layout of the column that parameter index meets.
    const ColumnFormat& typedTextFormat(unsigned index);
    // The input layout for these formats: the one built last when they are
    // the same, which they are on every run of a statement whose values
    // keep their types.
    Firebird::IMessageMetadata* inputLayout(const std::vector<ColumnFormat>& formats);

    FbAttachment& attachment_;
    Firebird::IStatement* statement_ = nullptr;
    Firebird::IMessageMetadata* output_ = nullptr;
    Firebird::IMessageMetadata* input_ = nullptr;
    Columns fields_;
    // Each row's layout, read once with the prepare.
    std::vector<FbCursor::Column> rowLayout_;
    unsigned rowLength_ = 0;
    // The typed-text parameters' formats, read from input_ when first met.
    std::vector<std::optional<ColumnFormat>> typedFormats_;
    // The input layout last built, its formats and where its values lie.
    Firebird::IMessageMetadata* bound_ = nullptr;
    std::vector<ColumnFormat> boundFormats_;
    std::vector<Slot> boundSlots_;
    unsigned boundLength_ = 0;
    // Each bind's formats and bytes, refilled in place: a statement run
    // again allocates neither.
    std::vector<ColumnFormat> inputFormats_;
    std::vector<unsigned char> inputBuffer_;
};
