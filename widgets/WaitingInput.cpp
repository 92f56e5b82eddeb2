/*
 * Decides whether operator input may be delivered during a wait, and which events count as such
 * input. Each living StopKey adds one to a shared count, and delivered() is true while that count
 * is above zero.
 */
#include "WaitingInput.h"

#include <QEvent>

namespace {
// A count rather than a flag, so StopKeys can nest: with two alive, ending the inner one leaves 1
// and input is still delivered.
int g_stopKeys = 0;
} // namespace

WaitingInput::StopKey::StopKey()
{
    ++g_stopKeys;
}

WaitingInput::StopKey::~StopKey()
{
    --g_stopKeys;
}

bool WaitingInput::delivered()
{
    return g_stopKeys > 0;
}

bool WaitingInput::isOperatorInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
        return true;
    // Everything else, such as paint and timer events, is not operator input.
    default:
        return false;
    }
}
