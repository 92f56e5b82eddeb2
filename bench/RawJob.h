#pragma once

#include <HeldFile.h>

#include <memory>

#include <firebird/Interface.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The tool's job done straight through Firebird's client API, with nothing
// in between: the floor that the program's own code is measured against.
// Each step does what the program does for it (the same statements, the
// same transactions, the same rows read, the same files on the disk) with
// the fewest calls the client allows:
//   connect  the attach with the program's parameters; the save journal's
//            debts for the company looked for; the salesperson list in the
//            connection's reading transaction, every row read;
//   lookup   the two selects, prepared once per attachment and run in that
//            kept read-only read-committed transaction, each with its own
//            input and output layouts (no message built per call), every
//            row read; what the window shows of the row is handed out as
//            stored (BareWindow shows it);
//   save     the debt written to the journal; the trigger switched off in
//            the connection's kept auto-commit transaction; the row's
//            update (found by every value it had, blobs aside, RETURNING
//            telling that one row was touched, in one exchange) and the
//            ledger's due dates in one read-committed transaction; the
//            trigger switched on again; the debt settled.
// And what a run on a list of changes sends: the attach without the
// window's list; the list's invoices read in packets (one select for each
// packet, its rows kept), the active salespersons once and, for a dry run,
// each packet's ledger counts; then each kept invoice saved as above.
// Database failures throw Firebird::FbException, others std::runtime_error.
class RawJob {
public:
    // What the program's save does besides its update and ledger, in the
    // program's own terms: the statements that switch the trigger off (S1,
    // which answers 1 when it did) and on again (S3), the folder where the
    // save journal keeps its history and its debts, and the connection's
    // look at the database (what it is, whether dead saves left the
    // trigger off).
    struct SaveWork {
        std::string switchOff;
        std::string switchOn;
        std::string journal;
        std::string inspect;
    };

    // The client library's master interface: taken from the linked library
    // or from one loaded at run time.
    RawJob(Firebird::IMaster* master, SaveWork save);
    ~RawJob();
    RawJob(const RawJob&) = delete;
    RawJob& operator=(const RawJob&) = delete;

    // The program's connect: attaches as the program does (user, password,
    // the role "RoleName", dialect 3, no character set, the default connect
    // timeout), looks for the company's debts in the journal (reading each
    // one there is) and reads the active salespersons' list; gives the
    // number of salespersons.
    int connect(const std::string& database, const std::string& user, const std::string& password);
    // The connect of a run on a list of changes: the attach, the look at the
    // database and the debts, without the window's salesperson list.
    void connectForList(const std::string& database, const std::string& user, const std::string& password);
    // Commits the kept transactions (they hold nothing uncommitted), then
    // detaches.
    void detach();
    // The end of the process: forgets the attachment without a word to the
    // server, as the program does at its end.
    void leave();
    bool attached() const { return attachment_ != nullptr; }

    // The two selects of a lookup: the id by prefix and number, then the
    // whole row by that id (its text blob is not read: nothing shows it).
    // False when no invoice has that prefix and number.
    bool lookup(const std::string& prefix, const std::string& number);
    int invoiceId() const { return invoiceId_; }
    // A text as stored: its bytes in its column's character set.
    struct Text {
        std::string_view bytes;
        unsigned charSet = 0;
    };
    // What the main window shows of the invoice last read: its customer's
    // tax id and name, its salesperson's name as the list read at connect
    // gives it (empty when the code is not in the list), and its due date
    // (year*10000+month*100+day; 0 when NULL). NULL texts are empty. Valid
    // until the next lookup.
    struct Shown {
        Text taxId;
        Text customer;
        Text salesperson;
        int due = 0;
    };
    Shown shown() const;
    int salesperson() const;
    // Due date of the row read, as year*10000+month*100+day; 0 when NULL.
    int dueDate() const;
    // The save of the invoice last read, due date and salesperson changed.
    // The update must touch exactly one row.
    void save(int year, int month, int day, int salesperson);

    // An invoice of a list of changes, as its packet's select read it.
    struct Kept {
        std::vector<unsigned char> row; // in the layout of the packets' select
        int id = 0;
        std::string prefix;
        std::string number;
    };
    // The invoices of these prefixes and numbers, one select for the packet
    // (each pair an OR of the select's WHERE), every row kept in the order
    // the server sends them. Gives the rows read.
    int readPacket(const std::vector<std::pair<std::string, std::string>>& packet);
    // As many invoices in one select as the program's first pass asks for.
    static constexpr std::size_t kPacket = 50;
    // Every one of these invoices, in packets of kPacket.
    void readInPackets(const std::vector<std::pair<std::string, std::string>>& invoices);
    const std::vector<Kept>& kept() const { return kept_; }
    int keptDueDate(const Kept& invoice) const;
    int keptSalesperson(const Kept& invoice) const;
    // The active salespersons' codes and names, every row read: what the
    // first pass reads when a row names a salesperson.
    std::vector<int> activeSalespersons();
    // Each of these invoices' ledger movements, one select for the packet
    // (what a dry run shows); gives the rows read.
    int countMovements(const std::vector<int>& ids);
    // The save of a kept invoice, due date and salesperson changed.
    void saveKept(const Kept& invoice, int year, int month, int day, int salesperson);

    // The client library's text of an error.
    static std::string message(Firebird::IMaster* master, const Firebird::FbException& e);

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

    void attach(const std::string& database, const std::string& user, const std::string& password);
    // The connection's look at the database, in the read transaction: its
    // name as the server gives it.
    void inspect();
    int debts() const;
    int salespersons();
    Firebird::ITransaction* begin(const std::vector<unsigned char>& tpb);
    Firebird::ITransaction* reading();
    Select& prepared(Select& select, const char* sql);
    // Opens the select with its input buffer and reads every row, as the
    // program's datasets do; gives the number of rows, the first one left
    // in the output buffer.
    // Each row may be kept as it comes.
    using RowKeeper = void (RawJob::*)(const unsigned char* row);
    int readAll(Select& select, RowKeeper keep = nullptr);
    // An invoice of a packet, kept for its save.
    void keepInvoice(const unsigned char* row);
    void forgetLists();
    // A salesperson of the list: its code and name kept for the lookups.
    void keepSalesperson(const unsigned char* row);
    // Where a column lies in its select's rows, found once per prepare.
    struct Column {
        unsigned offset = 0;
        unsigned nullOffset = 0;
        unsigned type = 0;
        unsigned charSet = 0;
    };
    Column column(const Select& select, const char* name) const;
    static bool nullIn(const Column& column, const unsigned char* row);
    static Text text(const Column& column, const unsigned char* row);
    void release(Select& select, bool free);
    // S1 (with the save's deadline) or S3 in the kept auto-commit
    // transaction; gives its first answer.
    int switchTrigger(const std::string& sql, const std::string& save, bool withDeadline);
    // The journal's debt for the save about to switch the trigger off, on
    // the disk: the history line and the debt's own file. Gives the file.
    std::string owe(int id, const std::string& number, int oldDue, int newDue, int oldSalesperson,
                    int newSalesperson);
    // The save of a row read by a select of these columns.
    void saveRow(Firebird::IMessageMetadata* meta, const unsigned char* row, int id, const std::string& number, int year,
                 int month, int day, int salesperson);
    int dueDateIn(Firebird::IMessageMetadata* meta, const unsigned char* row) const;
    int salespersonIn(Firebird::IMessageMetadata* meta, const unsigned char* row) const;
    // A select prepared once per attachment, for packets of that size.
    Select& packetSelect(std::size_t size);
    // The trigger step has run: the history's outcome, the debt's file gone
    // and let go.
    void settle(const std::string& debt, const std::string& outcome);
    static int columnIndex(Firebird::IMessageMetadata* meta, const char* name, Firebird::IMaster* master);

    Firebird::IMaster* master_;
    Firebird::IUtil* util_;
    Firebird::IProvider* provider_;
    SaveWork save_;
    std::string database_;
    std::string base_; // the database as its server names it
    std::string user_;
    std::unique_ptr<HeldFile> held_; // the debt of the save in flight
    Firebird::IAttachment* attachment_ = nullptr;
    Firebird::ITransaction* reading_ = nullptr;
    Firebird::ITransaction* autoCommit_ = nullptr;
    static constexpr int kSavesPerAutoCommit = 50;
    int savesInAutoCommit_ = 0;
    Select salespersons_;
    Select idByNumber_;
    Select invoiceById_; // its output buffer holds the invoice last read
    // The packets' selects by their number of invoices, and what they read.
    std::vector<std::pair<std::size_t, Select>> packets_;
    std::vector<Kept> kept_;
    Firebird::IMessageMetadata* keptLayout_ = nullptr;
    unsigned keptLength_ = 0;
    Column keptId_, keptPrefix_, keptNumber_;
    Select activeList_;
    Select movementsSelect_;
    std::size_t movementsSize_ = 0;
    // The invoice's columns that the window shows.
    struct ShownColumns {
        Column taxId, customer, salesperson, due;
        bool found = false;
    };
    ShownColumns shownColumns_;
    // The salesperson list read at connect: code and name as stored.
    Column listCode_, listName_;
    std::vector<std::pair<int, std::string>> salespersonNames_;
    int invoiceId_ = 0;
    std::string invoiceNumber_;
};
