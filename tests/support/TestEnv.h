#pragma once

#include <QByteArray>
#include <QString>

// Helpers for tests that need a company database: the private Firebird
// server started by scripts/fbserver (settings in server.env of the test
// folder), company databases made by db/create-company, and SQL run through
// isql-fb to prepare or inspect them. Every failure throws
// std::runtime_error with the tool's own message.
class TestEnv {
public:
    enum class Charset { Win1252, None, Utf8, Iso8859_1 };
    enum class DataSet { Test, Demo, None };
    // Which of the server's two accounts a connection uses.
    enum class Login { Sysdba, User };

    // The private server as written to server.env by scripts/fbserver.
    struct Server {
        QString host;            // FB_HOST, "localhost"
        int port = 0;            // FB_PORT
        QString root;            // FB_ROOT, the instance's own engine folder
        QString lock;            // FB_LOCK
        QString sysdbaUser;      // FB_SYSDBA_USER, "SYSDBA"
        QString sysdbaPassword;  // FB_SYSDBA_PASSWORD, drawn at each start
        QString user;            // FB_USER, "OPERADOR": data rights, no DDL
        QString userPassword;    // FB_USER_PASSWORD
        qint64 pid = 0;          // FB_PID

        // "localhost/PORT", the host part of a remote database path.
        QString hostAndPort() const;
        QString userName(Login login) const;
        QString password(Login login) const;
    };

    // The folder the server was started in (MF_TESTENV_DIR at build time).
    static QString directory();
    // The project's source folder (MF_SOURCE_DIR at build time).
    static QString sourceDirectory();

    // True when server.env is present, i.e. the server fixture ran.
    static bool serverAvailable();
    // The settings of the running server. Throws when server.env is missing
    // or lacks a setting.
    static Server server();
    // Parses a server.env file: NAME=VALUE lines.
    static Server readServerEnv(const QString& path);

    // What the application puts before "/datos/CODE/valmora.fdb" to reach
    // companies under DIR through the private server: "localhost/PORT:DIR".
    static QString serverEntry(const QString& dir);
    // SERVER_ENTRY + "/datos/" + CODE + "/valmora.fdb", as the application
    // joins it.
    static QString databasePath(const QString& serverEntry, const QString& code);

    // Creates DIR/datos/CODE/valmora.fdb with db/create-company, through the
    // private server (as SYSDBA) or with the embedded engine, and returns the
    // server entry to use with it: "localhost/PORT:DIR" or plain DIR. DIR is
    // made absolute first. With extraColumns, the three tables get columns
    // of every type and invoice 10 (db/extra-columns.sql). Dialect 1 makes
    // a company of that era (DATE columns are TIMESTAMPs). Throws with the
    // script's error text on failure.
    static QString createCompany(const QString& dir, const QString& code,
                                 Charset charset = Charset::Win1252,
                                 DataSet data = DataSet::Test, bool viaServer = true,
                                 bool extraColumns = false, int dialect = 3);
    // The same, through the private server, with the test data, but the
    // tables and their trigger belong to the login owner (made now with
    // that password when missing): a user who is neither SYSDBA, an
    // administrator nor the database's owner.
    static QString createCompanyWithTablesOf(const QString& dir, const QString& code, const QString& owner,
                                             const QString& ownerPassword);
    // The character set's name in the database: "WIN1252", "NONE", ...
    static QString charsetName(Charset charset);

    // Keeps this process's embedded engine, and the isql runs below, on a
    // lock folder of their own (FIREBIRD_LOCK), away from any server's.
    // Call before the first embedded connection of the process.
    static void isolateEmbeddedEngine();

    // Runs SQL text through isql-fb against DATABASE (a remote path
    // "localhost/PORT:/x.fdb", which logs in with LOGIN, or a plain local
    // path, opened embedded), stopping at the first failing statement.
    // Text goes in and out as UTF-8. Returns what isql printed; throws with
    // isql's error output when a statement fails.
    static QString isql(const QString& database, const QString& sql, Login login = Login::Sysdba);
    // The same with a connection character set of choice and bytes as they
    // are; "NONE" shows what a client without a character set gets.
    static QByteArray isqlBytes(const QString& database, const QByteArray& sql,
                                const QByteArray& charset, Login login = Login::Sysdba);
    // isql as another server's SYSDBA: for a company that server serves.
    static QString isqlAs(const Server& server, const QString& database, const QString& sql);
    // The debt records left in a state folder (pendientes/NAME.txt), held
    // by a run or not.
    static int debtRecords(const QString& stateFolder);
};
