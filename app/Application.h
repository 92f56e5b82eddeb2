#pragma once

#include <QApplication>

// The application object. Every event is dispatched through notify, the one
// place where an error that escaped an event handler is caught: it is shown
// in the standard error box and the loop goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the error that is being handled; nothing for the silent abort.
    static void showException(std::exception_ptr error);
};
