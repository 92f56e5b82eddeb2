#include "Application.h"

#include <Dialogs.h>
#include <ErrorLog.h>
#include <FbClient.h>

#include <cstdio>
#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // QApplication has just set the locale from the environment; the
    // client library reads database paths by its character type, which
    // must be UTF-8 before the first attach (a folder named "Contabilidad
    // Año 2026" under LANG=C, or under a locale the machine lacks).
    FbClient::useUtf8CharacterType();
}

Application::~Application() = default;

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    if (gate_.holds(receiver, event))
        return true;
    const WaitGate::Delivery delivery(gate_);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (!waits_.waiting()) {
            Dialogs::showException(std::current_exception());
            return false;
        }
        // A fault of the program's own during a wait: no box may wait on
        // the operator in the middle of a call. Logged, and said on the
        // standard error.
        QString text = QStringLiteral("Error del programa");
        try {
            throw;
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
        }
        ErrorLog::append(text);
        std::fprintf(stderr, "modfactura: %s\n", text.toUtf8().constData());
    }
    return false;
}
