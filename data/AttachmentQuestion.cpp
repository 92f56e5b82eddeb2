#include "AttachmentQuestion.h"

#include "FbCursor.h"
#include "FbStatement.h"
#include "FbTransaction.h"

#include <unistd.h>

namespace {
// What the monitoring tables show of the watched attachment: whether it is
// there, whether it runs a request, the counters of its own transactions
// (a request between statements moves them; an idle cursor does not), the
// database's page writes (a commit writes its pages with nothing of its
// attachment or its transaction moving, see docs/notes/commit-and-monitoring.md), and
// when it began. It is found by its id and, once the watch has seen it,
// by when it began, which an id that a restarted server hands out again
// cannot share; until then by the process that made it. Never the
// question's own.
QByteArray lookAtTheWatched()
{
    return "select cast(count(*) as integer), cast(coalesce(max(" + AttachmentQuestion::running("a.mon$attachment_id")
        + "), 0) as integer), "
          "cast(coalesce(max((select sum("
        + AttachmentQuestion::counters("t.mon$stat_id")
        + ") from mon$transactions t where t.mon$attachment_id = a.mon$attachment_id)), 0) as varchar(40)), "
          "cast((select sum(io.mon$page_writes) from mon$io_stats io where io.mon$stat_group = 0) as varchar(40)), "
          "cast(max(a.mon$timestamp) as varchar(40)) "
          "from mon$attachments a where a.mon$attachment_id = ? and a.mon$attachment_id <> current_connection "
          "and a.mon$remote_pid = ? "
          "and (cast(? as varchar(40)) = '' or cast(a.mon$timestamp as varchar(40)) = cast(? as varchar(40)))";
}
} // namespace

QByteArray AttachmentQuestion::counters(const QByteArray& statId)
{
    return "coalesce((select io.mon$page_reads + io.mon$page_writes + io.mon$page_fetches + io.mon$page_marks "
           "from mon$io_stats io where io.mon$stat_id = "
        + statId
        + "), 0) + coalesce((select r.mon$record_seq_reads + r.mon$record_idx_reads + r.mon$record_inserts "
          "+ r.mon$record_updates + r.mon$record_deletes + r.mon$record_backouts + r.mon$record_purges "
          "+ r.mon$record_expunges from mon$record_stats r where r.mon$stat_id = "
        + statId + "), 0)";
}

QByteArray AttachmentQuestion::running(const QByteArray& attachment)
{
    return "iif(exists(select 1 from mon$statements s where s.mon$attachment_id = " + attachment
        + " and s.mon$state = 1) or exists(select 1 from mon$transactions t where t.mon$attachment_id = "
        + attachment
        + " and t.mon$state = 1 and not exists(select 1 from mon$statements c "
          "where c.mon$transaction_id = t.mon$transaction_id and c.mon$state = 2)), 1, 0)";
}

AttachmentQuestion::AttachmentQuestion(const FbAttachment::Options& watched, int intervalSeconds)
    : options_(watched)
{
    options_.learnId = false;
    options_.requestTimeout = watched.connectTimeout > 0 ? watched.connectTimeout : intervalSeconds;
    if (options_.connectTimeout <= 0)
        options_.connectTimeout = options_.requestTimeout;
}

Watchdog::QuestionMaker AttachmentQuestion::maker(const FbAttachment::Options& watched)
{
    return [watched] { return std::make_unique<AttachmentQuestion>(watched, watched.requestTimeout); };
}

AttachmentQuestion::~AttachmentQuestion()
{
    // A lost attachment's statements are freed without a word.
    byId_.reset();
    attachment_.reset();
}

Watchdog::Sight AttachmentQuestion::look(long long attachmentId, const std::string& since)
{
    Watchdog::Sight sight;
    if (attachmentId <= 0)
        return sight; // nothing to ask about
    if (!attachment_)
        attachment_ = std::make_unique<FbAttachment>(options_);
    FbTransaction transaction(*attachment_, true, FbTransaction::Mode::ReadOnly);
    if (!byId_)
        byId_ = std::make_unique<FbStatement>(*attachment_, transaction, lookAtTheWatched());
    const Value pinned = Value::text(QByteArray::fromStdString(since));
    {
        const auto cursor = byId_->openCursor(transaction, {{FieldType::Integer, Value::integer(attachmentId)},
                                                            {FieldType::Integer, Value::integer(::getpid())},
                                                            {FieldType::String, pinned},
                                                            {FieldType::String, pinned}});
        Row row;
        if (cursor->fetch(row) && row.size() == 5) {
            sight.found = row[0].toInt() > 0;
            sight.active = row[1].toInt() == 1;
            sight.counters = row[2].bytes().toStdString();
            sight.databaseWrites = row[3].bytes().toStdString();
            sight.since = row[4].bytes().toStdString();
        }
    }
    transaction.commit();
    return sight;
}
