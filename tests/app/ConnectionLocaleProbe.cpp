// Connects as the program does and says to whom and to which file, for the
// tests that run it under one locale or another (a locale is the process's
// own, so each case is a process of its own).
//   connection_locale_probe program|data DATABASE USER
// The password comes in MF_PROBE_PASSWORD, out of the process list.
// "program" starts as the program does, with its application object;
// "data" uses the data layer alone, under the character type the
// environment gives. Prints "user=NAME" and "file=PATH" as the server
// gives them (UTF-8) and exits 0; on a refusal prints "error=TEXT" and
// exits 1.
#include <Application.h>
#include <DatabaseError.h>
#include <SqlConnection.h>
#include <SqlQuery.h>

#include <QString>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
int connectAndReport(const QString& database, const QString& user, const QString& password)
{
    QObject owner;
    SqlConnection connection(&owner);
    connection.params() = ConnectionParams({QStringLiteral("Database=") + database,
                                            QStringLiteral("User_Name=") + user,
                                            QStringLiteral("Password=") + password, QStringLiteral("SQLDialect=3")});
    try {
        connection.setConnected(true);
        SqlQuery query(&owner);
        query.setSqlConnection(&connection);
        query.setSql("SELECT CURRENT_USER, RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') FROM RDB$DATABASE");
        query.open(Params());
        const std::vector<Row> rows = query.fetch(1);
        query.close();
        connection.setConnected(false);
        if (rows.size() != 1)
            throw DatabaseError(QStringLiteral("sin fila"));
        std::printf("user=%s\nfile=%s\n", rows[0][0].bytes().trimmed().constData(),
                    rows[0][1].bytes().trimmed().constData());
        return 0;
    } catch (const DatabaseError& e) {
        std::printf("error=%s\n", e.what());
        return 1;
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "program") != 0 && std::strcmp(argv[1], "data") != 0)) {
        std::fprintf(stderr, "uso: %s program|data BASE USUARIO\n", argv[0]);
        return 2;
    }
    const bool asProgram = std::strcmp(argv[1], "program") == 0;
    // argv's bytes are UTF-8, as the program's launch arguments.
    const QString database = QString::fromUtf8(argv[2]);
    const QString user = QString::fromUtf8(argv[3]);
    const QString password = qEnvironmentVariable("MF_PROBE_PASSWORD");
    std::unique_ptr<Application> app;
    if (asProgram)
        app = std::make_unique<Application>(argc, argv);
    return connectAndReport(database, user, password);
}
