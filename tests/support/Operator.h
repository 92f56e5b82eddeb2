#pragma once

#include "TestEnv.h"

#include <ClientDataSet.h>
#include <DataSetProvider.h>
#include <Tfdm.h>
#include <WindowSave.h>

#include <QByteArrayList>
#include <QDate>
#include <QObject>
#include <QString>

#include <functional>

// One operator's program as far as the save needs it: the data module with
// its connection, the invoice and command chains hooked as the window hooks
// them, and the save. Every statement the connection sends is kept in sent
// and passed to interfere first, which may throw to make it fail.
struct Operator {
    // On the private server, as that login.
    explicit Operator(const QString& database, TestEnv::Login login = TestEnv::Login::Sysdba);
    Operator(const QString& database, const QString& user, const QString& password);
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    // Loads invoice id and posts a new due date for it.
    void change(int invoiceId, QDate due);
    void run() { save.run(id); }
    // Runs this save with SECOND's whole save in its middle, between its
    // switch off and its invoice's write, and AFTER right after that one.
    void runWithASaveInItsMiddle(Operator& second, const std::function<void()>& after);
    // Connects as the window does and saves that change, its S3 refused:
    // written, the trigger left off, and the debt stays with this run. The
    // refusal stays in interfere for the saves after it.
    void saveLeavingADebt(int invoiceId, QDate due);
    int count(const QByteArray& sql) const { return static_cast<int>(sent.count(sql)); }
    // Statements that switch the trigger or end others' saves.
    int switches() const;

    Tfdm dm;
    QObject owner;
    DataSetProvider* invoiceProvider = new DataSetProvider(&owner);
    ClientDataSet* invoice = new ClientDataSet(&owner);
    DataSetProvider* commandProvider = new DataSetProvider(&owner);
    ClientDataSet* commands = new ClientDataSet(&owner);
    WindowSave save{*dm.Valmora, *invoice, *commands};
    qint32 id = 0;
    QByteArrayList sent;
    std::function<void(const QByteArray&)> interfere;
};
