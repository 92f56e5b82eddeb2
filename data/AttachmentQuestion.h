#pragma once

#include "FbAttachment.h"
#include "RequestWatch.h"

#include <memory>

class FbStatement;

// The question's connection of a watched remote attachment: the same
// server, database, user, password and role, attached when first asked
// (bounded by the connect timeout) and kept until the watch stops. Each
// look is a fresh read-only read-committed transaction, as the monitoring
// tables are a snapshot taken once per transaction.
class AttachmentQuestion : public RequestWatch::Question {
public:
    // The watched attachment's options; its own requests are each given up
    // after the connect timeout (or the interval, when it has none).
    AttachmentQuestion(const FbAttachment::Options& watched, int intervalSeconds);
    ~AttachmentQuestion() override;

    RequestWatch::Sight look(long long attachmentId) override;

private:
    FbAttachment::Options options_;
    std::unique_ptr<FbAttachment> attachment_;
    std::unique_ptr<FbStatement> byId_;
    std::unique_ptr<FbStatement> byProcess_;
};
