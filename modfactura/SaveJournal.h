#pragma once

#include <QDateTime>
#include <QString>

#include <stdexcept>
#include <vector>

// What the saves made on this machine did, and what they still owe, kept in
// the user's state folder (where the error log falls back to):
// - GRABACIONES.TXT, a history that only grows: one line per save when it
//   is about to switch the trigger off (company, user, invoice, old and new
//   due date and salesperson) and one line with how it ended;
// - pendientes/, one small file per save whose trigger step ("alter trigger
//   FACTURAS_AU active") has not run yet: a debt. A run that dies leaves
//   it behind, and the next connection to that company pays it. A file
//   there that lacks a field a debt needs, or holds one that makes no
//   sense, is no debt: it is never paid, only logged (once) and left.
// Every write is on the disk before the call returns, in folders and files
// that are the user's alone. No password is kept.
class SaveJournal {
public:
    // The change a save is about to write.
    struct Change {
        QString database;
        QString user;
        QString invoice; // prefix and number, as the operator typed them
        qint32 id = 0;
        QString oldDueDate;
        QString newDueDate;
        QString oldSalesperson;
        QString newSalesperson;
    };
    // One save whose trigger step is owed.
    struct Debt {
        QString name; // of its file, which also tags its history lines
        QString database;
        QString user;
        QString invoice;
        qint32 id = 0;
        QDateTime time;
        long process = 0;
        QString host;
    };
    // The journal could not be written: the save must not start.
    class NotRecorded : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The journal in the state folder, or in the folder set for tests.
    SaveJournal();
    explicit SaveJournal(const QString& folder);

    const QString& folder() const { return folder_; }
    QString historyPath() const;
    QString pendingFolder() const;

    // Writes the history line and the debt, both on the disk; NotRecorded
    // with the operator's Spanish text when it cannot.
    Debt owe(const Change& change);
    // How the save ended, in the history; the debt stays.
    void note(const Debt& debt, const QString& outcome);
    // The trigger step has run (or was left to another save in flight):
    // the history tells how it ended and the debt goes. False when the
    // debt's file could not be removed.
    bool settle(const Debt& debt, const QString& outcome);
    // The debts recorded for that company, but for those of another
    // program run on this machine that is still going (its save may be in
    // flight). Records that are no debt are told in the error log, once.
    std::vector<Debt> debtsFor(const QString& database) const;

    static void setFolderForTesting(const QString& folder);

private:
    bool appendHistory(const QString& line) const;
    // The record NAME.txt is no debt, for the reason given.
    void setAside(const QString& name, const QString& why) const;

    QString folder_;
};
