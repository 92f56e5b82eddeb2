#pragma once

#include <QApplication>
#include <QStringList>

// An application whose loop keeps the errors that leave event handlers,
// as the program's own shows them in its error box.
class CatchingApplication : public QApplication {
public:
    CatchingApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;

    QStringList errors;
};
