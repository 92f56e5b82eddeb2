#pragma once

#include <DurableFile.h>

#include <QDateTime>
#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class HeldFile;

// What the saves made on this machine did, and what they still owe, kept in
// the user's state folder (where the error log falls back to):
// - GRABACIONES.TXT, a history that only grows: one line per save when it
//   is about to switch the trigger off (company, user, invoice, old and new
//   due date and salesperson) and one line with how it ended;
// - pendientes/, one small file per save whose trigger step ("alter trigger
//   FACTURAS_AU active") has not run yet: a debt. The run that wrote it
//   holds it (an operating-system lock on the file) until it pays it or
//   ends, however it ends; a debt no run holds is paid at the next
//   connection to its company, whatever server entry reaches it. A file
//   there that lacks a field a debt needs, or holds one that makes no
//   sense, is no debt: it is never paid, only logged (once) and left.
// Every write is on the disk before the call returns, in folders and files
// that are the user's alone. No password is kept. Every temporary file the
// journal writes (NAME.txt.nuevo, NAME.no-es-deuda.nuevo) is held by its
// writer while it is written; one that no run holds was left by a run that
// died before renaming it, and the next connection removes it.
class SaveJournal {
public:
    // The change a save is about to write.
    struct Change {
        QString database;
        QString base; // the database as its server names it; empty: unknown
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
        QString database; // the path typed
        QString base;     // the database as its server names it, when known
        QString user;
        QString invoice;
        qint32 id = 0;
        QDateTime time;
        long process = 0; // of the run that wrote it, for the reader only
        QString host;
        // The hold on its file, while this run has it.
        std::shared_ptr<HeldFile> hold;

        // A debt of the company reached through that path, which the server
        // names base (empty: not known).
        bool of(const QString& path, const QString& base) const;
    };
    // The journal could not be written: the save must not start. The text
    // is the operator's, in Spanish, with the cause when it is known.
    class NotRecorded : public std::runtime_error {
    public:
        NotRecorded(const QString& folder, DurableFile::Failure cause);
        DurableFile::Failure cause() const { return cause_; }

    private:
        DurableFile::Failure cause_;
    };

    // The journal in the state folder, or in the folder set for tests.
    SaveJournal();
    explicit SaveJournal(const QString& folder);

    const QString& folder() const { return folder_; }
    QString historyPath() const;
    QString pendingFolder() const;

    // Writes the history line and the debt, both on the disk, the debt held
    // by this run; NotRecorded with the operator's Spanish text when it
    // cannot.
    Debt owe(const Change& change);
    // How the save ended, in the history; the debt stays.
    void note(const Debt& debt, const QString& outcome);
    // The trigger step has run (or was left to another save in flight):
    // the history tells how it ended and the debt goes. False when the
    // debt's file could not be removed.
    bool settle(const Debt& debt, const QString& outcome);
    // The debts recorded for the company reached through that path, which
    // the server names base, that no run holds: each now held by this one.
    // Records that are no debt are told in the error log, once. Temporary
    // files that no run holds are removed first.
    std::vector<Debt> debtsFor(const QString& database, const QString& base) const;

    static void setFolderForTesting(const QString& folder);

private:
    bool appendHistory(const QString& line) const;
    // Removes the journal's temporary files among these names of
    // pendientes/ that no run holds.
    void removeLeftovers(const std::vector<std::string>& names) const;
    // The record NAME.txt is no debt, for the reason given.
    void setAside(const QString& name, const QString& why) const;

    QString folder_;
};
