#pragma once

#include <InvoiceSave.h>

class ClientDataSet;
class SqlConnection;

// The save as the window runs it: the protocol's steps (InvoiceSave), then
// what the operator reads and the log gets of each of its events, in one
// function per event (the save's end, the connection's repair, the
// program's end). The words are in Texts.
class WindowSave {
public:
    WindowSave(SqlConnection& connection, ClientDataSet& invoice, ClientDataSet& commands);
    WindowSave(const WindowSave&) = delete;
    WindowSave& operator=(const WindowSave&) = delete;

    // Saves the posted change of invoice id, every box held until the save
    // has returned (its S3 run). Returns when the job is over: written (told
    // the operator when the trigger step could not follow), or a row the
    // update-error hook refused and reported. Raises, logged and worded for
    // the operator, when nothing was written (the change then stays
    // pending) or when the commit's answer was lost.
    void run(qint32 id);
    // The connection to a company has just opened: its debts paid, and a
    // trigger dead saves left off switched on; told the operator.
    void connected();
    // The debts this run still owes for the company connected to, before
    // the program ends; logged.
    void settleBeforeExit();
    // A debt of this run is owed on the database the connection reaches.
    bool owesHere() const;
    // A new attempt at those debts while the window stays open. Shows no
    // box: logs each debt it paid, and a failed attempt once for each kind
    // of failure in a row. Returns the line the operator reads once none
    // is owed there any more; empty while one is.
    QString retry();

private:
    // Why the last logged attempt failed: no connection, or S3 not run.
    enum class Failure { None, NotConnected, TriggerStep };
    static void tellSaveEnd(const InvoiceSave::Outcome& outcome);
    static void tellRepair(const InvoiceSave::Repair& repair);
    static void tellExit(const InvoiceSave::Exit& exit);

    InvoiceSave save_;
    Failure logged_ = Failure::None;
};
