#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP, the ways a desktop session or a terminal asks
// a program to end, delivered as a Qt signal on the GUI thread.
//
// The program, not the database client library, owns these signals: the
// client installs handlers of its own the first time it attaches (they
// start a shutdown of the library under the running program, which crashed
// or hung it). So no handler ever runs: the three signals stay blocked in
// every thread, and the GUI thread reads them from a signal descriptor that
// a socket notifier watches.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Blocks the three signals in the calling thread and in every thread it
    // starts from now on. Called first thing in main, before Qt or the
    // client library start threads of their own.
    static void blockInEveryThread();

    // Blocks them in the calling thread too, should main not have done it.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // For a program that runs no event loop: reads the signals that came
    // since the last look (each also emitted as received); true when one did.
    bool takeReceived();

signals:
    void received(int signalNumber);

private:
    void drain();

    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
