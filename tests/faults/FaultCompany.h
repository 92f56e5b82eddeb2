#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class FbAttachment;
class FbTransaction;
class PrivateServer;

// What an invoice holds where a save writes: its due date and salesperson,
// the due dates of its sales-ledger movements, and the audit rows the
// trigger wrote for it; and its customer, which a lookup shows too.
struct InvoiceState {
    QString nit;
    QDate due;
    int salesperson = 0;
    std::vector<QDate> ledgerDue;
    int auditRows = 0;
};

// A company made for the faults on a private server, and the driver's own
// look at it, on attachments of its own straight to the server (never
// through the relay): each call attaches afresh, so that it works on
// across a restart of the server. Failures throw.
class FaultCompany {
public:
    // A login of the server.
    struct Login {
        QString user;
        QString password;
    };

    // Makes DIR/datos/CODE/valmora.fdb with db/create-company (no data),
    // with SALESPERSONS active salespersons, "Vendedor 1" on, code =
    // number (five by default; kLongList is more than the server sends in
    // one packet, so the window's list, read 100 rows at a time, stays
    // partly read with its cursor open). With a tables owner, that user is made on the
    // server and the tables are made as it: the database's owner is SYSDBA,
    // the tables' (FACTURAS's, and so its trigger's) that user, who may
    // switch the trigger but sees no other user's session variables.
    FaultCompany(const PrivateServer& server, const QString& sourceDir, const QString& dir, const QString& code,
                 const std::optional<Login>& tablesOwner = std::nullopt, int salespersons = 5);

    // A salesperson list longer than one packet of the server's.
    static constexpr int kLongList = 3000;

    QString code() const { return code_; }
    // The server entry of the company's folder through a port of choice
    // ("HOST/PORT:DIR"): the server's own, or a relay's; the host spelled
    // as the machine's server list would have it.
    QString entry(int port, const QString& host = QStringLiteral("localhost")) const;

    // Invoice ID: prefix FL, number ID, due 2011-03-05, salesperson 1,
    // two sales-ledger movements due the same day.
    void addInvoice(int id);
    InvoiceState state(int id);
    // Who owns the table FACTURAS, and who the database.
    QString tableOwner();
    QString databaseOwner();

    // The saves' announcements (MODFACTURA_GRABANDO) that attachments of
    // logins that may save (SYSDBA, the database's owner, an RDB$ADMIN
    // session) show now, and the server's clock when they were read, as
    // Firebird writes a timestamp as text. Any login can set a variable of
    // that name: a plain login's is no save's.
    struct Announcements {
        QString serverTime;
        QStringList values;
        QStringList deadlines; // of each value, as the program reads it: empty when it is not a save's form
    };
    Announcements announcementsAsRead();
    bool triggerActive();
    // Statements running now (MON$STATE 1) on attachments other than the
    // caller's: a save's unit waiting on another's row is one.
    int runningStatements();
    // Switches FACTURAS_AU on or off, as someone at the server would.
    void setTriggerActive(bool active);
    // A slow server: from the next transaction on, the first update of the
    // sales ledger in each transaction takes MS milliseconds more on the
    // server (a trigger of the company's own, MF_MOVIMIENTO_LENTO, looping
    // on the server's clock), 0 for none. The fault companies are made with
    // it at 0.
    void setLedgerDelay(int ms);
    // Attachments to the company other than the caller's own: what programs
    // and dead links still hold there.
    int otherAttachments();
    // Attachments other than the caller's, of logins that may save, that
    // carry a save's announcement (the session variable MODFACTURA_GRABANDO).
    int announcements();
    // Attachments other than the caller's, of logins that may not save,
    // that carry a variable MODFACTURA_GRABANDO: look-alikes.
    int lookAlikes();

    // Another program's transaction, waiting on locks, that updated the
    // invoice's row (or its first ledger movement's) and has not ended;
    // it rolls back when the holder goes.
    class Holder {
    public:
        ~Holder();
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;

    private:
        friend class FaultCompany;
        Holder() = default;
        std::unique_ptr<FbAttachment> attachment_;
        std::unique_ptr<FbTransaction> transaction_;
    };
    std::unique_ptr<Holder> holdInvoice(int id);
    std::unique_ptr<Holder> holdLedger(int id);
    // Another program's attachment as LOGIN that has set the session
    // variable MODFACTURA_GRABANDO to VALUE and stays connected; it goes
    // with the holder.
    std::unique_ptr<Holder> announceAs(const Login& login, const QString& value);

private:
    std::unique_ptr<FbAttachment> attach() const;
    std::unique_ptr<FbAttachment> attach(const Login& login) const;
    static std::unique_ptr<FbAttachment> attach(const QString& database, const Login& login);
    // Creates LOGIN on the server, or sets its password, through DATABASE
    // as SYSDBA.
    void makeLogin(const QString& database, const Login& login) const;
    // The one number a select of a count gives, on an attachment of its own.
    int count(const char* sql);
    std::unique_ptr<Holder> hold(const char* sql, int id);
    // The ledger's slow trigger and the one-row table of its delay.
    void makeLedgerSlowable();

    const PrivateServer& server_;
    QString dir_;
    QString code_;
};
