#pragma once

#include <TestEnv.h>

#include <QProcessEnvironment>
#include <QString>

// A machine's installation of the suite, as the job program finds it in a
// folder of its own: the registry (an export file) naming the folder, whose
// server list offers one entry, as an installed suite's would, and a runtime
// folder of the user's alone; and the environment the job program runs with
// on that machine.
class JobInstallation {
public:
    // The program's own timeouts, in seconds.
    struct Timeouts {
        int lock = 2;    // MODFACTURA_LOCK_TIMEOUT
        int connect = 3; // MODFACTURA_CONNECT_TIMEOUT
        int request = 4; // MODFACTURA_REQUEST_TIMEOUT
    };

    explicit JobInstallation(QString folder);

    // Writes the registry, the server list (ENTRY, the server the machine
    // reaches) and the runtime folder. Throws when it cannot.
    void install(const QString& entry) const;
    // The job program's environment there: this state folder
    // (XDG_STATE_HOME), these timeouts, this login (MF_FAULT_USER and
    // MF_FAULT_PASSWORD, never the command line), offscreen.
    QProcessEnvironment environment(const QString& stateHome, const Timeouts& timeouts,
                                    const TestEnv::Server& login) const;

private:
    QString folder_;
};
