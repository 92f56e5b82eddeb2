// The tool's one job through the real window: keys while a drop-down is open.
#include "InvoiceJobFixture.h"

// Loads invoice FV100 in each test, opens the salesperson list or the due date's calendar, and
// sends the next key to the popup instead of the field under it. The F2 test runs once per data
// row and reads the saved invoice back from the database. The Enter and Esc test never saves, so
// it checks the dataset's field, the focus and the window.
class InvoiceJobDropDownTest : public InvoiceJobFixture {
    Q_OBJECT

private slots:
    void f2WithADropDownOpenSavesWhatItHighlights_data();
    void f2WithADropDownOpenSavesWhatItHighlights();
    void enterInTheOpenListTakesTheNameAndMovesOn();
};

// Each row changes one field and expects the other as loaded: the list row keeps 2011-03-05, the
// calendar row keeps salesperson 1. A save that disturbed the untouched field would fail too.
void InvoiceJobDropDownTest::f2WithADropDownOpenSavesWhatItHighlights_data()
{
    QTest::addColumn<bool>("calendar");
    QTest::addColumn<QString>("expectedSalesperson");
    QTest::addColumn<QString>("expectedDue");
    QTest::newRow("salesperson list") << false << "150" << "2011-03-05";
    QTest::newRow("calendar") << true << "1" << "2011-03-26";
}

void InvoiceJobDropDownTest::f2WithADropDownOpenSavesWhatItHighlights()
{
    QFETCH(bool, calendar);
    QFETCH(QString, expectedSalesperson);
    QFETCH(QString, expectedDue);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QWidget* popupTarget = nullptr;
    if (calendar) {
        w->Vence->editor()->setFocus();
        QTRY_VERIFY(w->Vence->editor()->hasFocus());
        QTest::keyClick(w->Vence->editor(), Qt::Key_F4);
        QVERIFY(w->Vence->isDroppedDown());
        // From 5 March, three weeks on: the day being picked, not yet taken.
        popupTarget = QApplication::focusWidget();
        // The keys below must reach the calendar itself, so the focus has to be inside it; the
        // null check comes first because nothing may have focus.
        QVERIFY(popupTarget && w->Vence->calendar()->isAncestorOf(popupTarget));
        // Each Down moves one week: 5 March, then 12, 19 and 26.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(popupTarget, Qt::Key_Down);
    } else {
        QWidget* editor = w->Vend->editor();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        // Typing drops the list down, the name it completes highlighted.
        QTest::keyClicks(editor, QStringLiteral("Vendedor 15"));
        QVERIFY(w->Vend->isDroppedDown());
        popupTarget = w->Vend->listView();
    }
    QTest::keyClick(popupTarget, Qt::Key_F2);
    QCoreApplication::processEvents();
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('\n'))));
    // A save that succeeds closes the window; one that fails leaves it open.
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD ") + expectedSalesperson);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE ") + expectedDue);
    // The save switches a trigger off while it writes, so it must be found active again
    // afterwards.
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobDropDownTest::enterInTheOpenListTakesTheNameAndMovesOn()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QWidget* editor = w->Vend->editor();
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClicks(editor, QStringLiteral("Vendedor 12"));
    QVERIFY(w->Vend->isDroppedDown());
    QTest::keyClick(w->Vend->listView(), Qt::Key_Return);
    QVERIFY(!w->Vend->isDroppedDown());
    // Nothing is saved here: Enter alone must have put the code in the dataset's field.
    QCOMPARE(w->CFacturaVEND_COD->value(), Value::integer(120));
    QTRY_VERIFY(w->Vence->editor()->hasFocus());
    // Esc with the list open closes the list and nothing else.
    editor->setFocus();
    QTRY_VERIFY(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_F4);
    QVERIFY(w->Vend->isDroppedDown());
    QTest::keyClick(w->Vend->listView(), Qt::Key_Escape);
    QVERIFY(!w->Vend->isDroppedDown());
    QVERIFY(w->isVisible());
}

int main(int argc, char** argv)
{
    // The application must exist before the test runs, as the fixture's init asks its instance for
    // the waits.
    Application app(argc, argv);
    InvoiceJobDropDownTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobDropDownTest.moc"
