#pragma once

#include "FbAttachment.h"
#include "Watchdog.h"

#include <QByteArray>

#include <memory>

class FbStatement;

// The question's connection of a watched remote attachment: the same
// server, database, user, password and role, attached when first asked
// (bounded by the connect timeout) and kept until the watch stops. Each
// look is a fresh read-only read-committed transaction, as the monitoring
// tables are a snapshot taken once per transaction.
class AttachmentQuestion : public Watchdog::Question {
public:
    // The watched attachment's options; its own requests are each given up
    // after the connect timeout (or the interval, when it has none).
    AttachmentQuestion(const FbAttachment::Options& watched, int intervalSeconds);
    ~AttachmentQuestion() override;
    // What makes the question of an attachment attached with those options,
    // when its watchdog first asks.
    static Watchdog::QuestionMaker maker(const FbAttachment::Options& watched);

    Watchdog::Sight look(long long attachmentId, const std::string& since) override;

    // Whether the attachment named by the SQL expression ATTACHMENT (its
    // MON$ATTACHMENT_ID) runs a request, as SQL: a statement of it running,
    // or a transaction of it running a request that is no statement (an
    // "on transaction commit" trigger) with no cursor of it stalled. An
    // open cursor between fetches (its statement stalled, MON$STATE 2)
    // keeps the attachment's own MON$STATE at 1 while its program is idle:
    // that state alone tells nothing.
    static QByteArray running(const QByteArray& attachment);
    // The counters of the statistics row named by the SQL expression
    // STAT_ID (a MON$STAT_ID), as SQL: its I/O and its records. Any request
    // of an attachment, a transaction or a statement moves its own.
    static QByteArray counters(const QByteArray& statId);

private:
    FbAttachment::Options options_;
    std::unique_ptr<FbAttachment> attachment_;
    std::unique_ptr<FbStatement> byId_;
};
