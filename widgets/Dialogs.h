#pragma once

#include <QString>

#include <exception>

// The program's modal boxes and its beep, in one place. Tests put a
// presenter of their own in front of them so that nothing blocks. The
// standard error box and the plain message bear the program's title; the
// error dialog of database errors is titled "Error".
class Dialogs {
public:
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual void errorBox(const QString& text) = 0;
        virtual void message(const QString& text) = 0;
        virtual void errorDialog(const QString& text) = 0;
        virtual void beep() = 0;
    };

    // The standard error box for an error no handler caught: the message
    // with a full stop added when its last character sorts after ".", the
    // error icon and an OK button.
    static void showErrorBox(const QString& message);
    // The error a handler raised, in the standard error box: a database
    // error's text, another exception's UTF-8 text; nothing for the silent
    // abort, which was reported where it happened.
    static void showException(std::exception_ptr error);
    // Runs a handler that Qt called and shows its error with showException,
    // so that no exception goes back through Qt's frames. True when one was
    // shown.
    template <typename Handler>
    static bool showingErrors(Handler&& handler)
    {
        try {
            handler();
            return false;
        } catch (...) {
            showException(std::current_exception());
            return true;
        }
    }
    // The plain message box: the text, no icon, OK.
    static void showMessage(const QString& text);
    // The error dialog of database errors: error icon, one OK button,
    // centred on the screen.
    static void showErrorDialog(const QString& text);
    static void beep();
    // The box waiting on the operator now, if any, is answered as its
    // close box would: a request to end the program does not wait on it.
    static void dismissActiveBox();

    static QString errorBoxText(const QString& message);
    static void setPresenter(Presenter* presenter);

    // While one lives, boxes and beeps wait: they are shown, in the order
    // they came, when the last hold goes. For a step that must not wait on
    // the operator (a transaction open, a company-wide switch off); what it
    // reports is still written to the log at once by the reporter.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // Shows what waited now, if this is the last hold.
        void release();

    private:
        bool held_ = true;
    };
};
