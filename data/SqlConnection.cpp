#include "SqlConnection.h"

#include "AttachmentQuestion.h"
#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "RequestWatch.h"

#include <algorithm>

SqlConnection::SqlConnection(QObject* owner, Waits* waits) : QObject(owner), waits_(waits) {}

SqlConnection::~SqlConnection()
{
    setConnected(false);
}

void SqlConnection::setConnected(bool value, IdFrom id)
{
    if (!value) {
        if (attachment_) {
            // Nothing of the connection goes while one of its calls waits.
            attachment_->watch()->refuseWhileWaiting();
            emit disconnecting();
            statements_.clear();
            // Detach is refused while a transaction is open. On a lost
            // attachment the commits fail and the handles are only freed.
            for (auto* kept : {&reading_, &autoCommit_}) {
                if (*kept) {
                    try {
                        (*kept)->commit();
                    } catch (const DatabaseError&) {
                    }
                    kept->reset();
                }
            }
            attachment_.reset();
        }
        return;
    }
    if (attachment_)
        return;
    FbAttachment::Options options;
    // All four as UTF-8, which the attach declares. The server keeps user
    // names and checks passwords in UTF-8: a client not told so turns the
    // login from the workstation's character set into UTF-8 itself, so the
    // suite's Windows programs, typing Windows-1252, reach it with the
    // same bytes. A local path is the file system's UTF-8 name.
    options.database = params_.value(QStringLiteral("Database")).toUtf8();
    options.user = params_.value(QStringLiteral("User_Name")).toUtf8();
    options.password = params_.value(QStringLiteral("Password")).toUtf8();
    options.role = params_.value(QStringLiteral("RoleName")).toUtf8();
    options.charset = params_.value(QStringLiteral("ServerCharSet")).toLatin1();
    bool ok = false;
    const int dialect = params_.value(QStringLiteral("SQLDialect")).toInt(&ok);
    options.dialect = ok ? dialect : 3;
    const int timeout = params_.value(QStringLiteral("ConnectTimeout")).toInt(&ok);
    options.connectTimeout = ok && timeout > 0 ? timeout : 0;
    const int requestTimeout = params_.value(QStringLiteral("RequestTimeout")).toInt(&ok);
    options.requestTimeout = ok && requestTimeout > 0 ? requestTimeout : 0;
    options.learnId = id == IdFrom::TheAttach;
    attachment_ = std::make_unique<FbAttachment>(options, waits_, AttachmentQuestion::maker(options));
}

void SqlConnection::leaveAtExit()
{
    if (!attachment_)
        return;
    attachment_->watch()->refuseWhileWaiting();
    emit disconnecting();
    // The handles go with the process; the server ends the attachment when
    // the link closes and has nothing to roll back.
    for (auto& [sql, statement] : statements_)
        if (statement)
            statement->abandon();
    statements_.clear();
    for (auto* kept : {&reading_, &autoCommit_}) {
        if (*kept)
            (*kept)->abandon();
        kept->reset();
    }
    attachment_->abandon();
    attachment_.reset();
}

FbTransaction& SqlConnection::readTransaction()
{
    if (!reading_)
        reading_ = std::make_unique<FbTransaction>(attachment(), waitOnLocks(), FbTransaction::Mode::ReadOnly, lockTimeout());
    return *reading_;
}

FbTransaction& SqlConnection::autoCommitTransaction()
{
    if (!autoCommit_)
        autoCommit_ = std::make_unique<FbTransaction>(attachment(), waitOnLocks(), FbTransaction::Mode::AutoCommit,
                                                     lockTimeout());
    return *autoCommit_;
}

void SqlConnection::renewAutoCommitTransaction()
{
    if (!autoCommit_)
        return;
    try {
        autoCommit_->commit();
    } catch (const DatabaseError&) {
        // Its own statements were committed each as it ran.
    }
    autoCommit_.reset();
}

std::shared_ptr<FbStatement> SqlConnection::prepared(const QByteArray& sql)
{
    FbAttachment& att = attachment();
    auto& kept = statements_[sql];
    if (kept && kept.use_count() > 1)
        return std::make_shared<FbStatement>(att, readTransaction(), sql);
    if (!kept)
        kept = std::make_shared<FbStatement>(att, readTransaction(), sql);
    return kept;
}

FbAttachment& SqlConnection::attachment()
{
    if (!attachment_)
        throw DatabaseError(QStringLiteral("No hay conexión con la base de datos"));
    return *attachment_;
}

void SqlConnection::setAttachmentId(qint64 id)
{
    if (attachment_)
        attachment_->watch()->setAttachmentId(id);
}

bool SqlConnection::waitOnLocks() const
{
    return params_.value(QStringLiteral("WaitOnLocks")).compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

bool SqlConnection::linkClosed() const
{
    return attachment_ && attachment_->linkClosed();
}

int SqlConnection::lockTimeout() const
{
    bool ok = false;
    const int seconds = params_.value(QStringLiteral("LockTimeout")).trimmed().toInt(&ok);
    // The server refuses a transaction whose lock timeout is longer than
    // its longest (a 16-bit count of seconds, about nine hours): a longer
    // one asked for gets the longest.
    constexpr int kLongestLockTimeout = 32767;
    return ok && seconds > 0 ? std::min(seconds, kLongestLockTimeout) : 0;
}

std::unique_ptr<FbTransaction> SqlConnection::startTransaction()
{
    return std::make_unique<FbTransaction>(attachment(), waitOnLocks(), FbTransaction::Mode::ReadWrite, lockTimeout());
}

void SqlConnection::aboutToSend(const QByteArray& sql) const
{
    if (observer_)
        observer_(sql);
}
