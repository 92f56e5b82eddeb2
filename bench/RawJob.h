#pragma once

#include <firebird/Interface.h>

#include <string>
#include <vector>

// The tool's job done straight through Firebird's client API, with nothing
// in between: the floor that the program's own code is measured against.
// It sends the same statements as the program with the fewest exchanges the
// client allows: the selects prepared once per attachment and run in one
// read-only read-committed transaction kept open; the trigger switches in
// one kept auto-commit transaction; the invoice and its ledger in one
// read-committed transaction, the update checked by RETURNING in the same
// exchange. Failures throw Firebird::FbException.
class RawJob {
public:
    // The client library's master interface: taken from the linked library
    // or from one loaded at run time.
    explicit RawJob(Firebird::IMaster* master);
    ~RawJob();
    RawJob(const RawJob&) = delete;
    RawJob& operator=(const RawJob&) = delete;

    // Attaches with the program's parameters: user, password, the role
    // "RoleName", dialect 3, no character set.
    void attach(const std::string& database, const std::string& user, const std::string& password);
    // Commits the kept transactions (they hold nothing uncommitted), then
    // detaches.
    void detach();
    // The end of the process: forgets the attachment without a word to the
    // server, as the program does at its end.
    void leave();
    bool attached() const { return attachment_ != nullptr; }

    // The active salespersons' query, every row fetched; gives the count.
    int salespersons();
    // The two selects of a lookup: the id by prefix and number, then the
    // whole row by that id (its text blob is not read: nothing shows it).
    // False when no invoice has that prefix and number.
    bool lookup(const std::string& prefix, const std::string& number);
    int invoiceId() const { return invoiceId_; }
    int salesperson() const;
    // Due date of the row read, as year*10000+month*100+day; 0 when NULL.
    int dueDate() const;
    // The save of the invoice last read: the trigger off, the row's update
    // setting due date and salesperson and finding the row by every value
    // it had (blob aside) and the ledger's due dates in one transaction,
    // the trigger on again. The update must touch exactly one row.
    void save(int year, int month, int day, int salesperson);

    // The client library's text of an error.
    std::string message(const Firebird::FbException& e) const;

private:
    Firebird::ITransaction* begin(const std::vector<unsigned char>& tpb);
    Firebird::ITransaction* reading();
    Firebird::IStatement* prepared(int which, const char* sql);
    void switchTrigger(const char* sql);
    int columnIndex(const char* name) const;

    Firebird::IMaster* master_;
    Firebird::IUtil* util_;
    Firebird::IProvider* provider_;
    Firebird::IAttachment* attachment_ = nullptr;
    std::vector<unsigned char> tpb_;
    Firebird::ITransaction* reading_ = nullptr;
    Firebird::ITransaction* autoCommit_ = nullptr;
    Firebird::IStatement* statements_[3] = {};
    // The invoice last read: its row message and that message's layout.
    Firebird::IMessageMetadata* rowMeta_ = nullptr;
    std::vector<unsigned char> row_;
    int invoiceId_ = 0;
};
