// The boxes as the operator meets them: the program's own (the standard
// error box, a message) bear its title, the database's error dialog is
// titled "Error". Each has its one button, "Aceptar".
#include "Dialogs.h"

#include <DatabaseError.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
using Show = std::function<void()>;
} // namespace
// Lets a Show be a column of the test's data table. The macro specialises a Qt template, so it
// stands outside the anonymous namespace.
Q_DECLARE_METATYPE(Show)

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with the slot below by the _data suffix and runs that slot once per row,
    // so the two names must change together.
    void titleSaysWhatTheBoxIs_data();
    void titleSaysWhatTheBoxIs();
};

void DialogsTest::titleSaysWhatTheBoxIs_data()
{
    QTest::addColumn<Show>("show");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    const QString error = QStringLiteral("Error");
    const QString program = QStringLiteral("modfactura");
    // An int, because Qt Test checks each value's type against its column's.
    const int critical = QMessageBox::Critical;
    QTest::newRow("the standard error box") << Show([] { Dialogs::showErrorBox(QStringLiteral("Falló")); }) << program
                                            << critical;
    QTest::newRow("an error a handler raised")
        << Show([] { Dialogs::showException(std::make_exception_ptr(DatabaseError(QStringLiteral("Falló")))); })
        << program << critical;
    QTest::newRow("the database's error dialog") << Show([] { Dialogs::showErrorDialog(QStringLiteral("Falló")); })
                                                 << error << critical;
    QTest::newRow("a message") << Show([] { Dialogs::showMessage(QStringLiteral("Aviso")); }) << program
                               << int(QMessageBox::NoIcon);
    // The hold ends with the lambda, so the box has to come up by then for the checks after show()
    // to see it.
    QTest::newRow("an error box that waited for a hold") << Show([] {
        Dialogs::Hold hold;
        Dialogs::showErrorBox(QStringLiteral("Falló"));
    }) << program << critical;
}

void DialogsTest::titleSaysWhatTheBoxIs()
{
    QFETCH(Show, show);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QString seenTitle;
    // No icon has this value (NoIcon is 0), so a box that never appeared cannot pass the message
    // row.
    int seenIcon = -1;
    QStringList buttons;
    // Queued before show(), which blocks in the box's own event loop, where this fires. accept()
    // closes the box and lets show() return. The comparisons come after that, since a failing
    // QCOMPARE in here would leave only the lambda.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        for (const QAbstractButton* button : box->buttons())
            buttons << button->text();
        box->accept();
    });
    show();
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenIcon, icon);
    QCOMPARE(buttons, QStringList{QStringLiteral("Aceptar")});
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The installed program's name, which the program leaves as its
    // executable's.
    QCoreApplication::setApplicationName(QStringLiteral("modfactura"));
    DialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DialogsTest.moc"
