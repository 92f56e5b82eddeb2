#include "SqlConnection.h"

#include "DatabaseError.h"
#include "FbAttachment.h"

#include <AnsiCodec.h>

#include <QFile>

namespace {
QByteArray ansi(const QString& s)
{
    return QByteArray::fromStdString(AnsiCodec::fromUtf8(s.toStdString()));
}
} // namespace

SqlConnection::SqlConnection(QObject* owner) : QObject(owner) {}

SqlConnection::~SqlConnection()
{
    setConnected(false);
}

void SqlConnection::setConnected(bool value)
{
    if (!value) {
        if (attachment_) {
            emit disconnecting();
            attachment_.reset();
        }
        return;
    }
    if (attachment_)
        return;
    FbAttachment::Options options;
    // The path goes to the file system (or the server) in the local
    // encoding; names and passwords in the suite's Windows-1252.
    options.database = QFile::encodeName(params_.value(QStringLiteral("Database")));
    options.user = ansi(params_.value(QStringLiteral("User_Name")));
    options.password = ansi(params_.value(QStringLiteral("Password")));
    options.role = ansi(params_.value(QStringLiteral("RoleName")));
    options.charset = params_.value(QStringLiteral("ServerCharSet")).toLatin1();
    bool ok = false;
    const int dialect = params_.value(QStringLiteral("SQLDialect")).toInt(&ok);
    options.dialect = ok ? dialect : 3;
    const int timeout = params_.value(QStringLiteral("ConnectTimeout")).toInt(&ok);
    options.connectTimeout = ok && timeout > 0 ? timeout : 0;
    attachment_ = std::make_unique<FbAttachment>(options);
}

FbAttachment& SqlConnection::attachment()
{
    if (!attachment_)
        throw DatabaseError(QStringLiteral("No hay conexión con la base de datos"));
    return *attachment_;
}

bool SqlConnection::stillAttached()
{
    if (!attachment_)
        return false;
    try {
        attachment_->ping();
        return true;
    } catch (const DatabaseError& e) {
        if (e.connectionLost())
            return false;
        throw;
    }
}

bool SqlConnection::waitOnLocks() const
{
    return params_.value(QStringLiteral("WaitOnLocks")).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

void SqlConnection::aboutToSend(const QByteArray& sql) const
{
    if (observer_)
        observer_(sql);
}
