#include "Application.h"

#include <Abort.h>
#include <DatabaseError.h>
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
        showException(std::current_exception());
    }
    return false;
}

void Application::showException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Abort&) {
        // Already reported where it happened.
    } catch (const DatabaseError& e) {
        Dialogs::showErrorBox(e.message());
    } catch (const std::exception& e) {
        Dialogs::showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::showErrorBox(QStringLiteral("Se produjo un error inesperado"));
    }
}
