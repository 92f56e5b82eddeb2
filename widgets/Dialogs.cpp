#include "Dialogs.h"

#include "Abort.h"
#include "DatabaseError.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

Dialogs::Presenter* g_presenter = nullptr;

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
        box.adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            box.move(screen->availableGeometry().center() - box.rect().center());
    }
    box.exec();
}

} // namespace

QString Dialogs::errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void Dialogs::showErrorBox(const QString& message)
{
    const QString text = errorBoxText(message);
    if (g_presenter)
        return g_presenter->errorBox(text);
    run(QMessageBox::Critical, applicationTitle(), text, false);
}

void Dialogs::showException(std::exception_ptr error)
{
    try {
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

void Dialogs::showMessage(const QString& text)
{
    if (g_presenter)
        return g_presenter->message(text);
    run(QMessageBox::NoIcon, applicationTitle(), text, false);
}

void Dialogs::showErrorDialog(const QString& text)
{
    if (g_presenter)
        return g_presenter->errorDialog(text);
    run(QMessageBox::Critical, QStringLiteral("Error"), text, true);
}

void Dialogs::beep()
{
    if (g_presenter)
        return g_presenter->beep();
    QApplication::beep();
}

void Dialogs::setPresenter(Presenter* presenter)
{
    g_presenter = presenter;
}
