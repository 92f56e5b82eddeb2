/*
 * Drives one operator's invoice save against a test database, with a hook to break in on it. The
 * constructor wires providers and client datasets to the data module and connects; change() posts
 * a new due date and stores the id that run() then saves. The statement observer feeds interfere,
 * through which the two longer methods start a second save or make a statement fail.
 */
#include "Operator.h"

#include <Application.h>
#include <DatabaseError.h>
#include <Field.h>
#include <SqlConnection.h>
#include <TriggerSwitch.h>

#include <QScopeGuard>

namespace {
// The test's application's waits, which its gate is hooked to, as the
// program's connection has them.
Waits& applicationWaits()
{
    Application* app = Application::instance();
    // qFatal ends the process, so a null app is never dereferenced below.
    if (!app)
        qFatal("Operator: the test makes no Application");
    return app->waits();
}
} // namespace

Operator::Operator(const QString& database, TestEnv::Login login)
    : Operator(database, TestEnv::server().userName(login), TestEnv::server().password(login))
{
}

Operator::Operator(const QString& database, const QString& user, const QString& password) : dm(applicationWaits())
{
    dm.Valmora->params().setValue(QStringLiteral("Database"), database);
    dm.Valmora->params().setValue(QStringLiteral("User_Name"), user);
    dm.Valmora->params().setValue(QStringLiteral("Password"), password);
    // Set before setConnected, so any statement sent while connecting is recorded too. A statement
    // stays in sent even when interfere throws for it.
    dm.Valmora->setStatementObserver([this](const QByteArray& sql) {
        sent << sql;
        if (interfere)
            interfere(sql);
    });
    dm.Valmora->setConnected(true);
    invoiceProvider->setObjectName(QStringLiteral("PFactura"));
    invoiceProvider->setDataSet(dm.TFacturas);
    invoice->setObjectName(QStringLiteral("CFactura"));
    invoice->setProviderName(QStringLiteral("PFactura"));
    commandProvider->setObjectName(QStringLiteral("PBorrar"));
    commandProvider->setDataSet(dm.QBorrar);
    commandProvider->setAllowCommandText(true);
    commands->setObjectName(QStringLiteral("CBorrar"));
    commands->setProviderName(QStringLiteral("PBorrar"));
    dm.ConfigurarProviders(&owner);
}

void Operator::change(int invoiceId, QDate due)
{
    id = invoiceId;
    invoice->close();
    invoice->fetchParams();
    invoice->params().paramByName(QStringLiteral("ID")).setAsString(QString::number(id));
    invoice->open();
    invoice->edit();
    invoice->fieldByName(QStringLiteral("FACT_VENCE")).setAsDate(due);
    invoice->post();
}

void Operator::runWithASaveInItsMiddle(Operator& second, const std::function<void()>& after)
{
    bool ran = false;
    interfere = [&](const QByteArray& sql) {
        if (!sql.startsWith("UPDATE FACTURAS") || ran)
            return;
        // Set before second.run(), so a further UPDATE FACTURAS from this save cannot start the
        // second one again.
        ran = true;
        second.run();
        after();
    };
    // Clears the hook even if run() throws: its lambda refers to locals that end with this call.
    const auto forget = qScopeGuard([this] { interfere = nullptr; });
    run();
}

void Operator::saveLeavingADebt(int invoiceId, QDate due)
{
    interfere = [](const QByteArray& sql) {
        if (sql == TriggerSwitch::kSwitchOn)
            throw DatabaseError(QStringLiteral("S3 refused for the test"));
    };
    save.connected();
    change(invoiceId, due);
    run();
}

int Operator::switches() const
{
    return count(TriggerSwitch::kSwitchOff) + count(TriggerSwitch::kSwitchOn) + count(TriggerSwitch::kForget);
}
