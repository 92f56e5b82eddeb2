#include "Application.h"

#include <Dialogs.h>

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Dialogs::showException(std::current_exception());
    }
    return false;
}
