// What every test of the save without the window needs: a company of its
// own on the private server for each test, its error log and state folder,
// the boxes the save would show, and the other programs, logins and
// machines a test puts beside the save.
#pragma once

#include "Operator.h"
#include "RecordingPresenter.h"

#include <Application.h>
#include <ClientDataSet.h>
#include <CompanyReads.h>
#include <DataSetProvider.h>
#include <DatabaseError.h>
#include <DurableFile.h>
#include <ErrorLog.h>
#include <FbTransaction.h>
#include <Field.h>
#include <InvoiceSave.h>
#include <RttProxy.h>
#include <RunningProcess.h>
#include <SaveJournal.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <TestEnv.h>
#include <Tfdm.h>
#include <TriggerSwitch.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

inline const QString kCompany = QStringLiteral("EMP");

// Another program holding rows in an open transaction.
struct Holder {
    explicit Holder(const QString& database, const QByteArray& statement)
    {
        connection.params() = ConnectionParams({QStringLiteral("Database=") + database, QStringLiteral("User_Name=SYSDBA"),
                                                QStringLiteral("Password=") + TestEnv::server().sysdbaPassword});
        connection.setConnected(true);
        transaction = std::make_unique<FbTransaction>(connection.attachment());
        query.setSqlConnection(&connection);
        query.execute({}, statement, transaction.get());
    }
    SqlConnection connection;
    SqlQuery query;
    std::unique_ptr<FbTransaction> transaction;
};

// Another login's attachment that sets MODFACTURA_GRABANDO to a value of
// its own and stays connected.
struct Announcer {
    Announcer(const QString& database, const QString& user, const QString& password)
    {
        connection.params() = ConnectionParams({QStringLiteral("Database=") + database, QStringLiteral("User_Name=") + user,
                                                QStringLiteral("Password=") + password});
        connection.setConnected(true);
        query.setSqlConnection(&connection);
        query.setParamCheck(false);
    }
    void announce(const QByteArray& value)
    {
        Params params;
        params.add(Param(QStringLiteral("VALOR"), FieldType::String, Value::text(value)));
        query.execute(params, "execute block (valor varchar(1000) = ?) as begin "
                              "rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', valor); end");
    }
    // A live save's announcement, as S1 puts it up, with its deadline far off.
    void announceLiveSave()
    {
        query.execute({}, "execute block as begin rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', "
                              + TriggerSwitch::announcementOf("'otro-equipo/viva'",
                                                              "dateadd(3600 second to current_timestamp)")
                              + "); end");
    }
    void run(const QByteArray& statement, const Params& params = {}) { query.execute(params, statement); }
    SqlConnection connection;
    SqlQuery query;
};

// Another machine's save that has run its S1, on a connection of its own
// (SYSDBA), with that name and deadline; the connection stays.
struct OtherMachinesSave {
    OtherMachinesSave(const QString& database, const QByteArray& name, int deadlineSeconds,
                      const QStringList& more = {})
    {
        connection.params() = ConnectionParams(QStringList{QStringLiteral("Database=") + database,
                                                           QStringLiteral("User_Name=SYSDBA"),
                                                           QStringLiteral("Password=") + TestEnv::server().sysdbaPassword}
                                               + more);
        connection.setConnected(true);
        query.setSqlConnection(&connection);
        query.setParamCheck(false);
        Params params;
        params.add(Param(QStringLiteral("GRABACION"), FieldType::String, Value::text(name)));
        params.add(Param(QStringLiteral("PLAZO"), FieldType::Integer, Value::integer(deadlineSeconds)));
        switchedOff = query.executeForInteger(params, TriggerSwitch::kSwitchOff) == std::optional<qint32>(1);
    }
    SqlConnection connection;
    SqlQuery query;
    bool switchedOff = false;
};

// The owner of the company's tables, who is neither SYSDBA, an
// administrator nor the database's owner. Its password is the one the
// private server drew for its ordinary login at its start: none is written
// in the tests, and every test process of one server agrees on it.
inline const QString kTablesOwner = QStringLiteral("PROPIETARIO");
inline QString tablesOwnerPassword()
{
    return TestEnv::server().userPassword;
}

inline mode_t modeOf(const QString& path)
{
    struct stat s {};
    return ::lstat(QFile::encodeName(path).constData(), &s) == 0 ? s.st_mode & 07777 : 0;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A debt's record as the journal writes it, of a run on this machine that
// died; @DB stands for the company.
inline const QByteArray kWholeRecord = "compania=@DB\nusuario=SYSDBA\nfactura=FV100\nid=1\nmomento=2024-01-05T10:15:00\n"
                                       "proceso=999999999\nequipo=@HOST\n";

// The seconds from now to the deadline that the one announcement up
// carries, as the program reads it.
inline int secondsToAnnouncedDeadline(const CompanyReads& reads)
{
    return reads.value(QString::fromUtf8("select datediff(second from current_timestamp to cast("
                       + TriggerSwitch::deadlineOf("mon$variable_value")
                       + " as timestamp)) as v from mon$context_variables "
                         "where mon$variable_name = 'MODFACTURA_GRABANDO';"))
        .mid(2)
        .toInt();
}

class InvoiceSaveFixture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    QString stateFolder() const { return dir->filePath(QStringLiteral("estado")); }
    // The database through a relay of its own: another server entry.
    QString through(const RttProxy& relay) const
    {
        const TestEnv::Server s = TestEnv::server();
        return QString(reads.database()).replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    }
    // The logins whose S1 is refused, as a test's rows, and the row's login
    // with its password: the company's tables are the owner's when the row
    // says so.
    static void lowRankLogins()
    {
        QTest::addColumn<bool>("ownsTheTables");
        QTest::newRow("a plain login") << false;
        QTest::newRow("the owner of FACTURAS, not of the database") << true;
    }
    std::pair<QString, QString> lowRankLogin()
    {
        QFETCH(bool, ownsTheTables);
        const TestEnv::Server s = TestEnv::server();
        if (!ownsTheTables)
            return {s.user, s.userPassword};
        entry = TestEnv::createCompanyWithTablesOf(dir->filePath(QStringLiteral("propia")), kCompany, kTablesOwner,
                                                   tablesOwnerPassword());
        reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath, stateFolder());
        return {kTablesOwner, tablesOwnerPassword()};
    }
    QByteArray record(QByteArray text) const
    {
        return text.replace("@DB", reads.database().toUtf8()).replace("@HOST", QByteArray::fromStdString(RunningProcess::hostName()));
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    QString logPath;
    CompanyReads reads;
    std::unique_ptr<RecordingPresenter> boxes;
};
