// The standard error box: what the application shows for an error that
// escaped an event handler, and that the loop goes on after it.

#include "RecordingPresenter.h"

#include <Abort.h>
#include <Application.h>
#include <DatabaseError.h>

#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

// An object whose event handler throws what the test gives it.
class Thrower : public QObject {
public:
    // Must be set before a user event is delivered: calling an empty std::function would throw
    // std::bad_function_call instead of the test's own error.
    std::function<void()> raise;

protected:
    bool event(QEvent* e) override
    {
        // Only a user event raises; other events Qt delivers to the object take the normal path,
        // so the throw happens once per posted event.
        if (e->type() == QEvent::User)
            raise();
        return QObject::event(e);
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void fullStopRule_data();
    void fullStopRule();
    void escapedErrorIsShown_data();
    void escapedErrorIsShown();
    void loopGoesOnAfterAnError();
};

void ApplicationTest::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // Letters, accented ones included, and digits gain a full stop, and so do "?" and ":". A text
    // ending in ")", ".", "!" or a blank stays as it is, and an empty one stays empty.
    QTest::newRow("letter") << "No existe la tabla" << "No existe la tabla.";
    QTest::newRow("accented letter") << "Compañía" << "Compañía.";
    QTest::newRow("digit") << "Código 335544721" << "Código 335544721.";
    QTest::newRow("closing parenthesis") << "Error (interno)" << "Error (interno)";
    QTest::newRow("full stop") << "Listo." << "Listo.";
    QTest::newRow("exclamation") << "¡Cuidado!" << "¡Cuidado!";
    QTest::newRow("question mark") << "¿Seguro?" << "¿Seguro?.";
    QTest::newRow("colon") << "Valor:" << "Valor:.";
    QTest::newRow("trailing blank") << "Fallo " << "Fallo ";
    QTest::newRow("empty") << "" << "";
}

void ApplicationTest::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(Dialogs::errorBoxText(message), shown);
}

void ApplicationTest::escapedErrorIsShown_data()
{
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<QStringList>("boxes");
    // Each lambda is wrapped because the row's value must have exactly the column's type, which a
    // bare lambda does not.
    QTest::newRow("database error") << std::function<void()>([] {
        throw DatabaseError(QStringLiteral("Conexión rechazada por el servidor"));
    }) << QStringList{"Conexión rechazada por el servidor."};
    QTest::newRow("standard exception, UTF-8 text") << std::function<void()>([] {
        // The exception carries bytes, not a QString: the "ñ" comes out whole only if they are
        // read as UTF-8.
        throw std::runtime_error("Año inválido");
    }) << QStringList{"Año inválido."};
    // The empty list demands that no box appears at all.
    QTest::newRow("silent abort") << std::function<void()>([] { throw Abort(); }) << QStringList{};
    // An int has no message to show, so a fixed text is expected.
    QTest::newRow("anything else") << std::function<void()>([] { throw 42; })
                                   << QStringList{"Se produjo un error inesperado."};
}

void ApplicationTest::escapedErrorIsShown()
{
    QFETCH(std::function<void()>, raise);
    QFETCH(QStringList, boxes);
    RecordingPresenter presenter;
    Thrower thrower;
    thrower.raise = raise;

    // Posted, not called directly, so that the throw leaves the handler through the application's
    // event delivery. Qt owns the event once it is posted.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::processEvents();

    // Comparing the whole list also catches a box shown twice.
    QCOMPARE(presenter.errorBoxes, boxes);
}

void ApplicationTest::loopGoesOnAfterAnError()
{
    RecordingPresenter presenter;
    Thrower thrower;
    thrower.raise = [] { throw std::runtime_error("Primero"); };
    bool laterEventRan = false;

    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // The test's only call to quit: exec can return 0 this way only if the loop outlived the
    // throw.
    QTimer::singleShot(0, qApp, [&] {
        laterEventRan = true;
        QCoreApplication::quit();
    });
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(laterEventRan);
    QCOMPARE(presenter.errorBoxes, QStringList{"Primero."});
}

int main(int argc, char** argv)
{
    // Made before the tests run, since they post events and use qApp.
    Application app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
