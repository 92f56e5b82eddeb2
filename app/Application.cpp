#include "Application.h"

#include <Dialogs.h>
#include <FbClient.h>
#include <RequestWatch.h>
#include <WaitingInput.h>

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // QApplication has just set the locale from the environment; the
    // client library reads database paths by its character type, which
    // must be UTF-8 before the first attach (a folder named "Contabilidad
    // Año 2026" under LANG=C, or under a locale the machine lacks).
    FbClient::useUtf8CharacterType();
    // While a database call waits on its link the window goes on painting:
    // everything is handled meanwhile but the operator's input and the
    // socket notifiers (the ending signals), which wait for the answer.
    // The widgets' update requests are sent by name as well: a wait that
    // began inside a queued handler left them pending otherwise (seen with
    // a lookup on a silent link). During a wait the operator may stop (a
    // save's), the operator's input is delivered as well, for the key
    // preview to take the key that stops it and drop the rest.
    RequestWatch::setWaitingHook([] {
        QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeSocketNotifiers;
        if (!WaitingInput::delivered())
            flags |= QEventLoop::ExcludeUserInputEvents;
        QCoreApplication::processEvents(flags);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    });
}

Application::~Application()
{
    RequestWatch::setWaitingHook(nullptr);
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
