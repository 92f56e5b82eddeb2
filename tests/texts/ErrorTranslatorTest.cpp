/*
 * Checks the wording ErrorTranslator gives for database errors, in two tables of cases. One passes
 * a message and a query name to providerText, the other a message and a field list to clientText.
 * Each row becomes a test that compares the whole text exactly, and messages that match no rule
 * are expected back unchanged.
 */
#include <ErrorTranslator.h>

#include <gtest/gtest.h>

namespace {

using FieldInfo = ErrorTranslator::FieldInfo;

// An invoice-like field list: two required fields, one of them null, and
// one field that is part of the dataset's index.
const std::vector<FieldInfo> kFields = {
    {"FACT_ID", true, false, true},
    {"VEND_COD", true, true, false},
    {"TERC_NIT", true, true, false},
    {"FACT_VENCE", false, true, false},
};

// Expected for the query TFacturas: the table is named without the query's first letter, just as
// QBorrar gives Borrar.
const QString kForeign = QStringLiteral("Está borrando o insertando un registro en la tabla Facturas "
                                        "que tiene una relación con otra tabla.");

struct ProviderCase {
    const char* name;
    QString message;
    QString query;
    QString expected;
};

class ProviderRules : public testing::TestWithParam<ProviderCase> {};

TEST_P(ProviderRules, Translate)
{
    const auto& c = GetParam();
    EXPECT_EQ(ErrorTranslator::providerText(c.message, c.query).toStdString(), c.expected.toStdString());
}

// The prefix "SQL Server Error: " is 18 characters long, so the wording looked for starts at the
// 19th. The row's name becomes part of the test's name, so it must be unique in its table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ProviderRules,
    testing::Values(
        ProviderCase{"primary", "SQL Server Error: violation of PRIMARY or UNIQUE KEY constraint \"PK\"",
                     "TFacturas", "Ya existe el registro en la tabla Facturas"},
        ProviderCase{"foreign", "SQL Server Error: violation of FOREIGN KEY constraint \"FK_VEND\"",
                     "TFacturas", kForeign},
        ProviderCase{"foreign_other_query", "SQL Server Error: violation of FOREIGN KEY",
                     "QBorrar", "Está borrando o insertando un registro en la tabla Borrar que tiene "
                                "una relación con otra tabla."},
        // The server's words must start at the 19th character.
        ProviderCase{"primary_at_start", "violation of PRIMARY or UNIQUE KEY constraint", "TFacturas",
                     "violation of PRIMARY or UNIQUE KEY constraint"},
        ProviderCase{"shorter_than_compared", "SQL Server Error: violation", "TFacturas",
                     "SQL Server Error: violation"},
        ProviderCase{"case_counts", "SQL Server Error: Violation of FOREIGN KEY", "TFacturas",
                     "SQL Server Error: Violation of FOREIGN KEY"},
        ProviderCase{"other", "Record not found or changed by another user", "TFacturas",
                     "Record not found or changed by another user"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct ClientCase {
    const char* name;
    QString message;
    // Held per case, so a row can bring its own list instead of kFields.
    std::vector<FieldInfo> fields;
    QString expected;
};

class ClientRules : public testing::TestWithParam<ClientCase> {};

TEST_P(ClientRules, Translate)
{
    const auto& c = GetParam();
    EXPECT_EQ(ErrorTranslator::clientText(c.message, c.fields).toStdString(), c.expected.toStdString());
}

// In kFields, FACT_ID is required but not null, VEND_COD and TERC_NIT are required and null, and
// FACT_VENCE is null but optional, so the required rule lists the middle two. Each name brings its
// own comma and space, and the closing words start with another space, hence the double space,
// which remains when no name is listed. The key rule names the index field, FACT_ID, and leaves a
// trailing space.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientRules,
    testing::Values(
        ClientCase{"master_detail", "Cannot delete master record with details", kFields,
                   "Error. Borre antes los detalles dependientes del registro."},
        // Every required null field is listed, whichever one the message named.
        ClientCase{"required", "Field 'VEND_COD' must have a value", kFields,
                   "Los campos VEND_COD, TERC_NIT,  son obligatorios."},
        ClientCase{"required_none_null", "Field 'VEND_COD' must have a value", {{"FACT_ID", true, false, false}},
                   "Los campos  son obligatorios."},
        ClientCase{"upper_case_fie", "FIELD 'VEND_COD' must have a value", kFields,
                   "FIELD 'VEND_COD' must have a value"},
        ClientCase{"fie_alone", "Fie", kFields, "Los campos VEND_COD, TERC_NIT,  son obligatorios."},
        ClientCase{"key", "key violation", kFields, "Ya existe un registro con el mismo FACT_ID "},
        ClientCase{"key_no_index_field", "key violation", {{"VEND_COD", true, true, false}},
                   "Ya existe un registro con el mismo "},
        ClientCase{"shorter_than_compared", "Ca", kFields, "Ca"},
        ClientCase{"other", "SQL Server Error: lock conflict", kFields, "SQL Server Error: lock conflict"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
