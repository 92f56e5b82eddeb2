#pragma once

#include <firebird/Interface.h>

#include <string>
#include <vector>

// The tool's job done straight through Firebird's client API, with nothing
// in between: the floor that the program's own code is measured against.
// Each step sends what the program sends for it (the same statements, the
// same transactions, the same rows read) with the fewest calls the client
// allows:
//   connect  the attach with the program's parameters, then the salesperson
//            list in the connection's reading transaction, every row read;
//   lookup   the two selects, prepared once per attachment and run in that
//            kept read-only read-committed transaction, each with its own
//            input and output layouts (no message built per call), every
//            row read;
//   save     the trigger off and on in one kept auto-commit transaction;
//            the row's update (found by every value it had, blobs aside,
//            RETURNING telling that one row was touched, in one exchange)
//            and the ledger's due dates in one read-committed transaction.
// Failures throw Firebird::FbException.
class RawJob {
public:
    // The client library's master interface: taken from the linked library
    // or from one loaded at run time.
    explicit RawJob(Firebird::IMaster* master);
    ~RawJob();
    RawJob(const RawJob&) = delete;
    RawJob& operator=(const RawJob&) = delete;

    // Attaches as the program does: user, password, the role "RoleName",
    // dialect 3, no character set, the default connect timeout.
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
    // A select prepared once per attachment, with the layouts of its
    // messages as the statement gives them and a buffer for each.
    struct Select {
        Firebird::IStatement* statement = nullptr;
        Firebird::IMessageMetadata* in = nullptr;
        Firebird::IMessageMetadata* out = nullptr;
        std::vector<unsigned char> input;
        std::vector<unsigned char> output; // the first row
        std::vector<unsigned char> spare;  // the rows after it
    };

    Firebird::ITransaction* begin(const std::vector<unsigned char>& tpb);
    Firebird::ITransaction* reading();
    Select& prepared(Select& select, const char* sql);
    // Opens the select with its input buffer and reads every row, as the
    // program's datasets do; gives the number of rows, the first one left
    // in the output buffer.
    int readAll(Select& select);
    void release(Select& select, bool free);
    void switchTrigger(const char* sql);
    int columnIndex(const char* name) const;

    Firebird::IMaster* master_;
    Firebird::IUtil* util_;
    Firebird::IProvider* provider_;
    Firebird::IAttachment* attachment_ = nullptr;
    Firebird::ITransaction* reading_ = nullptr;
    Firebird::ITransaction* autoCommit_ = nullptr;
    Select salespersons_;
    Select idByNumber_;
    Select invoiceById_; // its output buffer holds the invoice last read
    int invoiceId_ = 0;
};
