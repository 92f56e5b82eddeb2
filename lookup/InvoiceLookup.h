#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class ClientDataSet;
class SqlConnection;

// The lookup of a sales invoice by its prefix and number, as typed: its id
// through the command carrier's select (the typed values bound as
// parameters), then its row loaded by that id into the invoice dataset, in
// edit mode. A connection lost since the last request is opened again, once,
// and the lookup sent again.
//
// It shows nothing: run answers with what it found, which the window turns
// into what the operator sees. Whatever it did not find, or failed to read,
// leaves no invoice loaded: what the screen shows is never taken for the
// invoice of the number typed.
class InvoiceLookup {
public:
    enum class Found {
        Invoice,  // loaded, in edit mode
        None,     // no invoice has that prefix and number: the one loaded before is dropped
        Vanished, // its id was found and its row was not: nothing is loaded
    };

    // connection: the company's; commands: the carrier of the id's select;
    // invoice: the dataset the row is loaded into. id: the window's id of
    // the invoice the last lookup found, which the lookup keeps. reopen:
    // closes the connection when it is open and opens it again with the
    // parameters it holds, with what the window reads through it.
    InvoiceLookup(SqlConnection& connection, ClientDataSet& commands, ClientDataSet& invoice, qint32& id,
                  std::function<void()> reopen);
    InvoiceLookup(const InvoiceLookup&) = delete;
    InvoiceLookup& operator=(const InvoiceLookup&) = delete;

    // Looks up the invoice of prefix and number, neither empty. Raises what
    // the database raised, or the reconnection, with nothing loaded.
    Found run(const QString& prefix, const QString& number);
    // The operator chose a connection: a reconnection a lookup failed to
    // make is no longer owed.
    void connectionChosen();
    // The loaded invoice was found by this prefix and number; none loaded,
    // by empty ones.
    bool loadedBy(const QString& prefix, const QString& number) const;
    // The loaded invoice was read from another database than the one the
    // connection's path now names.
    bool readFromAnotherDatabase() const;
    // The loaded invoice's prefix and number, as the operator names it.
    QString invoice() const;

private:
    // The select of the id, then the row by that id.
    Found look(const QString& prefix, const QString& number);
    // Drops the loaded invoice, unsaved changes included.
    void drop();
    // No invoice is loaded: the prefix, number and database of the one that
    // was are forgotten. The id stays what the lookup found.
    void forgetLoaded();
    QString databasePath() const;

    SqlConnection& connection_;
    ClientDataSet& commands_;
    ClientDataSet& invoice_;
    qint32& id_;
    const std::function<void()> reopen_;
    // A lookup that met a lost connection could not open it again: the next
    // lookup tries first.
    bool reconnectionOwed_ = false;
    // The prefix and number, as typed, that found the loaded invoice, and
    // the database path it was read from.
    QString prefix_;
    QString number_;
    QString database_;
};
