#pragma once

#include "ConnectionParams.h"

#include <QByteArray>
#include <QString>

class QObject;
class SqlConnection;
class SqlQuery;

// What every connection of the program to a company shares, with or
// without a window: the parameters it starts from (the deployment's
// settings, read from the environment), and the database path a server
// entry and a company code make.
class CompanyConnection {
public:
    // The parameter list before the operator's database, user and password.
    static ConnectionParams defaultParams();
    // SERVER + "/datos/" + COMPANY + "/valmora.fdb".
    static QString databasePath(const QString& server, const QString& company);
    // A company code becomes a folder of that path: one that climbs out of
    // the company folders, or names another drive or host, is not one.
    static bool isSafeCompanyCode(const QString& code);
    // A query of the connection, named, its large objects read whole.
    static SqlQuery* makeQuery(QObject* owner, SqlConnection* connection, const char* name, const QByteArray& sql);
};
