#pragma once

#include <WaitGate.h>
#include <Waits.h>

#include <QApplication>

// The application object. The window's handlers catch their own errors
// and show them; notify is the last resort for one that still escaped an
// event handler: it is shown in the standard error box and the loop goes on.
// Every event is first offered to the wait gate, which holds back what may
// not run while a database call waits.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;
    // The program's waits, which the gate is hooked to: for its connections.
    Waits& waits() { return waits_; }
    // The application object of this process, if it is one.
    static Application* instance();

private:
    Waits waits_;
    WaitGate gate_{waits_};
};
