/*
 * Checks what the data module's ConfigurarProviders does to the datasets and providers found under
 * an owner object. Each test builds an Owner, runs the hooking or leaves it out, then provokes an
 * error through a post or by calling the provider's handler directly. The outcome is read in three
 * places: the exception or response, the dialogs the presenter recorded, and the lines in a log
 * kept in a temporary folder.
 */
#include "RecordingPresenter.h"

#include <Abort.h>
#include <ClientDataSet.h>
#include <DataSetProvider.h>
#include <DatabaseError.h>
#include <Dialogs.h>
#include <ErrorLog.h>
#include <SqlQuery.h>
#include <Tfdm.h>
#include <Waits.h>
#include <UpdateError.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {


// A window-like owner: a chain at the first level and one inside a
// component that owns components.
struct Owner {
    Owner()
    {
        provider.setObjectName("PFactura");
        client.setObjectName("CFactura");
        nestedClient.setObjectName("CNested");
        client.addField("FACT_ID", FieldType::Integer, 0, true);
        client.addField("VEND_COD", FieldType::Integer, 0, true);
        client.openInMemory({{"FACT_ID", FieldType::Integer}, {"VEND_COD", FieldType::Integer}},
                            {{Value::integer(1), Value::integer(5)}});
    }
    // Declared first so it is destroyed last: the children, being members too, detach themselves
    // before their parent goes. In another order the parent would delete objects it did not
    // allocate.
    QObject window;
    DataSetProvider provider{&window};
    ClientDataSet client{&window};
    QObject container{&window};
    ClientDataSet nestedClient{&container};
};

class ConfigurarProvidersTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ErrorLog::setPathForTesting(dir.filePath("ERRORES.TXT"));
    }
    void TearDown() override { ErrorLog::setPathForTesting({}); }
    int logLines() const
    {
        // Counts line ends, so a log that was never created gives 0, the same as an empty one.
        QFile f(dir.filePath("ERRORES.TXT"));
        return f.open(QIODevice::ReadOnly) ? static_cast<int>(f.readAll().count("\r\n")) : 0;
    }
    QTemporaryDir dir;
    Waits waits;
    // Built from waits, which must therefore stay declared above it.
    Tfdm dm{waits};
    RecordingPresenter shown;
};

TEST_F(ConfigurarProvidersTest, HooksEveryChainOnceHoweverOftenItRuns)
{
    Owner o;
    EXPECT_EQ(o.client.packetRecords(), -1);
    dm.ConfigurarProviders(&o.window);
    // The second pass must add nothing: a handler hooked twice could show two dialogs and log two
    // lines, where one of each is expected below.
    dm.ConfigurarProviders(&o.window);
    EXPECT_EQ(o.client.packetRecords(), 100);
    EXPECT_EQ(o.nestedClient.packetRecords(), 100);
    EXPECT_TRUE(o.provider.onUpdateError());
    EXPECT_TRUE(o.nestedClient.onPostError() && o.nestedClient.onEditError() && o.nestedClient.onDeleteError());

    // A required field without a value: reported once, then a silent abort
    // that leaves the row in edit mode.
    o.client.edit();
    o.client.fieldByName("VEND_COD").clear();
    EXPECT_THROW(o.client.post(), Abort);
    EXPECT_EQ(o.client.state(), DataSetState::Edit);
    EXPECT_EQ(shown.errorDialogs, QStringList{"Los campos VEND_COD,  son obligatorios."});
    EXPECT_EQ(shown.beeps, 1);
    EXPECT_EQ(logLines(), 1);
    EXPECT_TRUE(shown.errorBoxes.isEmpty() && shown.messages.isEmpty());
}

TEST_F(ConfigurarProvidersTest, ProviderErrorNamesTheQuerysTable)
{
    Owner o;
    o.provider.setDataSet(dm.TFacturas);
    dm.ConfigurarProviders(&o.window);
    // Starts at a value other than the expected Abort, so the check proves the handler set it.
    ResolverResponse response = ResolverResponse::Skip;
    o.provider.onUpdateError()(&o.provider, o.client,
                               UpdateError(QStringLiteral("SQL Server Error: violation of PRIMARY or UNIQUE KEY")),
                               UpdateKind::Modify, response);
    EXPECT_EQ(response, ResolverResponse::Abort);
    EXPECT_EQ(shown.errorDialogs, QStringList{"Ya existe el registro en la tabla Facturas"});
    EXPECT_EQ(logLines(), 1);
}

TEST_F(ConfigurarProvidersTest, UnhookedDatasetRaisesTheErrorItself)
{
    Owner o;
    o.client.edit();
    o.client.fieldByName("VEND_COD").clear();
    EXPECT_THROW(o.client.post(), DatabaseError);
    EXPECT_TRUE(shown.errorDialogs.isEmpty());
    EXPECT_EQ(logLines(), 0);
}

} // namespace
