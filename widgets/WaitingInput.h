#pragma once

class QEvent;

// What becomes of the operator's input while a database call waits on its
// link and the waiting hook turns the loop. Normally none of it is handled
// then: it stays queued and is handled once the answer has come. A step the
// operator may stop (the save, whose long wait Esc gives up) holds a
// StopKey: the hook then delivers the operator's input too, and the
// application's key preview takes the one key it stands for and drops all
// the rest, which was never meant for a window that is waiting.
class WaitingInput {
public:
    class StopKey {
    public:
        StopKey();
        ~StopKey();
        StopKey(const StopKey&) = delete;
        StopKey& operator=(const StopKey&) = delete;
    };
    // A StopKey lives: the hook delivers the operator's input.
    static bool delivered();
    // Keys, mouse, wheel, touch, tablet, context menus, input methods.
    static bool isOperatorInput(const QEvent& event);
};
