#pragma once

#include "FieldDef.h"
#include "Value.h"

#include <firebird/Interface.h>

#include <QByteArray>

#include <memory>
#include <vector>

class FbAttachment;
class FbTransaction;
class FbCursor;

// One prepared statement. Values are bound as typed input parameters (the
// client describes their types, the server converts them to the columns'),
// so no value is ever spliced into the statement's text.
class FbStatement {
public:
    struct Input {
        FieldType type;
        Value value;
    };

    FbStatement(FbAttachment& attachment, FbTransaction& transaction, const QByteArray& sql);
    ~FbStatement();
    FbStatement(const FbStatement&) = delete;
    FbStatement& operator=(const FbStatement&) = delete;

    const std::vector<FieldDef>& fields() const { return fields_; }
    bool hasResultSet() const;

    // Runs a statement without a result set; gives the rows it touched.
    quint64 execute(FbTransaction& transaction, const std::vector<Input>& inputs);
    std::unique_ptr<FbCursor> openCursor(FbTransaction& transaction,
                                         const std::vector<Input>& inputs);

private:
    struct Message;
    Message bind(FbTransaction& transaction, const std::vector<Input>& inputs);

    FbAttachment& attachment_;
    Firebird::IStatement* statement_ = nullptr;
    Firebird::IMessageMetadata* output_ = nullptr;
    std::vector<FieldDef> fields_;
};
