/*
 * Keeps the text of a standard exception that leaves an event handler and reports the event
 * unhandled.
 */
#include "CatchingApplication.h"

#include <exception>

bool CatchingApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        errors << QString::fromUtf8(e.what());
        return false;
    }
}
