#include "AttachmentQuestion.h"

#include "FbCursor.h"
#include "FbStatement.h"
#include "FbTransaction.h"

#include <unistd.h>

namespace {
// What the monitoring tables show of the attachments the condition picks:
// how many, whether one is busy (MON$STATE 1, seen all through a commit,
// which runs no statement) or runs a statement, and the sum of their own
// I/O and record counters. Any login sees the attachments of its own user.
QByteArray lookAt(const char* condition)
{
    return QByteArray(
               "select cast(count(*) as integer), "
               "cast(coalesce(max(a.mon$state), 0) as integer), "
               "cast(coalesce(max((select count(*) from mon$statements s "
               "where s.mon$attachment_id = a.mon$attachment_id and s.mon$state = 1)), 0) as integer), "
               "cast(coalesce(sum((select io.mon$page_reads + io.mon$page_writes + io.mon$page_fetches "
               "+ io.mon$page_marks from mon$io_stats io where io.mon$stat_id = a.mon$stat_id)), 0) "
               "as varchar(40)) || '/' || "
               "cast(coalesce(sum((select r.mon$record_seq_reads + r.mon$record_idx_reads + r.mon$record_inserts "
               "+ r.mon$record_updates + r.mon$record_deletes + r.mon$record_backouts + r.mon$record_purges "
               "+ r.mon$record_expunges from mon$record_stats r where r.mon$stat_id = a.mon$stat_id)), 0) "
               "as varchar(40)) "
               "from mon$attachments a where ")
        + condition;
}

// The watched attachment, by its id.
const char* const kById = "a.mon$attachment_id = ?";
// Not known: this process's (its pid, seen through any relay) of the same
// user, from the same host, but the question's own. The address ends in
// "/port", which differs for each attachment.
const char* const kByProcess =
    "a.mon$remote_pid = ? and a.mon$attachment_id <> current_connection and a.mon$user = current_user "
    "and substring(a.mon$remote_address from 1 for position('/' in a.mon$remote_address || '/') - 1) "
    "is not distinct from (select substring(b.mon$remote_address from 1 for "
    "position('/' in b.mon$remote_address || '/') - 1) from mon$attachments b "
    "where b.mon$attachment_id = current_connection)";
} // namespace

AttachmentQuestion::AttachmentQuestion(const FbAttachment::Options& watched, int intervalSeconds)
    : options_(watched)
{
    options_.askServer = false;
    options_.requestTimeout = watched.connectTimeout > 0 ? watched.connectTimeout : intervalSeconds;
    if (options_.connectTimeout <= 0)
        options_.connectTimeout = options_.requestTimeout;
}

AttachmentQuestion::~AttachmentQuestion()
{
    // A lost attachment's statements are freed without a word.
    byId_.reset();
    byProcess_.reset();
    attachment_.reset();
}

RequestWatch::Sight AttachmentQuestion::look(long long attachmentId)
{
    if (!attachment_)
        attachment_ = std::make_unique<FbAttachment>(options_);
    FbTransaction transaction(*attachment_, true, FbTransaction::Mode::ReadOnly);
    std::unique_ptr<FbStatement>& statement = attachmentId > 0 ? byId_ : byProcess_;
    if (!statement)
        statement = std::make_unique<FbStatement>(*attachment_, transaction,
                                                  lookAt(attachmentId > 0 ? kById : kByProcess));
    const long long key = attachmentId > 0 ? attachmentId : static_cast<long long>(::getpid());
    RequestWatch::Sight sight;
    {
        const auto cursor = statement->openCursor(transaction, {{FieldType::Integer, Value::integer(key)}});
        Row row;
        if (cursor->fetch(row) && row.size() == 4) {
            sight.found = row[0].toInt() > 0;
            sight.active = row[1].toInt() == 1 || row[2].toInt() > 0;
            sight.counters = row[3].bytes().toStdString();
        }
    }
    transaction.commit();
    return sight;
}
