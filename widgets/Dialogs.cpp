#include "Dialogs.h"

#include "Abort.h"
#include "DatabaseError.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <vector>

namespace {

// Not owned: whoever sets it must keep it alive until it is replaced or set to null.
Dialogs::Presenter* g_presenter = nullptr;

// What waits for the last hold to go.
enum class Kind { ErrorBox, Message, ErrorDialog, Beep };
struct Waiting {
    Kind kind;
    QString text;
};
int g_holds = 0;
std::vector<Waiting> g_waiting;

bool held(Kind kind, const QString& text)
{
    if (g_holds == 0)
        return false;
    // The text is queued as it came; showErrorBox adds the full stop when the entry is replayed.
    g_waiting.push_back({kind, text});
    return true;
}

// A box's title says who speaks: the program itself (the standard error box
// of an error a handler raised, a plain message) bears its own title; the
// data module's report of a database error is titled "Error".
QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

void run(QMessageBox::Icon icon, const QString& caption, const QString& text, bool centreOnScreen)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // Spanish Windows calls the one button "Aceptar".
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    if (centreOnScreen) {
        // The box has no final size before it is shown, and centring needs one. A 400 by 200 box
        // on a screen centred at (960, 520) goes to (761, 421).
        box.adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            box.move(screen->availableGeometry().center() - box.rect().center());
    }
    // Blocks in an event loop of its own until the operator answers, so other handlers can run
    // meanwhile.
    box.exec();
}

} // namespace

QString Dialogs::errorBoxText(const QString& message)
{
    // The empty test must come first, as back() needs a character. "Falta el valor" gains a stop
    // and so does a final "?", while ".", ")" and "!" sort no higher than "." and stay as they
    // are.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void Dialogs::showErrorBox(const QString& message)
{
    if (held(Kind::ErrorBox, message))
        return;
    const QString text = errorBoxText(message);
    if (g_presenter)
        return g_presenter->errorBox(text);
    run(QMessageBox::Critical, applicationTitle(), text, false);
}

void Dialogs::showException(std::exception_ptr error)
{
    try {
        // Rethrowing lets the catch clauses sort the error by type, the specific ones before
        // std::exception. The pointer must not be null.
        std::rethrow_exception(error);
    } catch (const Abort&) {
        // Already reported where it happened.
    } catch (const DatabaseError& e) {
        showErrorBox(e.message());
    } catch (const std::exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Se produjo un error inesperado"));
    }
}

void Dialogs::dismissActiveBox()
{
    // With no modal widget, or one that is not a dialog, the cast gives null and nothing happens.
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        box->reject();
}

void Dialogs::showMessage(const QString& text)
{
    if (held(Kind::Message, text))
        return;
    if (g_presenter)
        return g_presenter->message(text);
    run(QMessageBox::NoIcon, applicationTitle(), text, false);
}

void Dialogs::showErrorDialog(const QString& text)
{
    if (held(Kind::ErrorDialog, text))
        return;
    if (g_presenter)
        return g_presenter->errorDialog(text);
    run(QMessageBox::Critical, QStringLiteral("Error"), text, true);
}

void Dialogs::beep()
{
    if (held(Kind::Beep, {}))
        return;
    if (g_presenter)
        return g_presenter->beep();
    QApplication::beep();
}

void Dialogs::setPresenter(Presenter* presenter)
{
    g_presenter = presenter;
}

Dialogs::Hold::Hold()
{
    ++g_holds;
}

Dialogs::Hold::~Hold()
{
    release();
}

void Dialogs::Hold::release()
{
    // The destructor calls this too, so after an early release the second call must not lower the
    // count again.
    if (!held_)
        return;
    held_ = false;
    if (--g_holds > 0)
        return;
    // A box shown here may run a loop that starts another hold: take the
    // queue first.
    std::vector<Waiting> waiting;
    waiting.swap(g_waiting);
    // If a new hold is alive by the time an entry's turn comes, the entry is queued again instead
    // of shown.
    for (const Waiting& w : waiting) {
        switch (w.kind) {
        case Kind::ErrorBox:
            showErrorBox(w.text);
            break;
        case Kind::Message:
            showMessage(w.text);
            break;
        case Kind::ErrorDialog:
            showErrorDialog(w.text);
            break;
        case Kind::Beep:
            beep();
            break;
        }
    }
}
