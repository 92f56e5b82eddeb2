/*
 * Checks a combo box that shows a salesperson's name while the invoice row holds the code. The box
 * reads the code from VEND_COD of the invoice, looks it up in the list of sellers and shows the
 * name; typing or choosing a name goes the other way and writes the code. The tests count on the
 * order of the fixture's list: María Peña 7, Marco Ruiz 12, Pedro Gómez 3, Ángel Ávila 40. Keys go
 * to the inner editor or, once it is dropped down, to the list.
 */
#include "DBDateEdit.h"
#include "DBLookupComboBox.h"
#include "Field.h"
#include "RecordingPresenter.h"
#include "WidgetFixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSizeGrip>
#include <QTableView>
#include <QTest>

class DBLookupComboBoxTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheNameOfTheCode_data();
    void showsTheNameOfTheCode();
    void typingFindsByNameAndWritesTheCode_data();
    void typingFindsByNameAndWritesTheCode();
    void aKeystrokeThatMatchesNoNameIsRefused();
    void emptiedBoxKeepsTheCode();
    void onlyShowsWhileTheRowIsNotEdited();
    void choosingInTheDropDownWritesTheCode();
    void typingDropsTheListDown();
    void compositeControlsAreOneFocusStopEach();

private:
    // Made after the fixture in each test, so the controls go before the datasets they are bound
    // to. The window owns the box.
    struct Box {
        explicit Box(WidgetFixture& f);
        QWidget window;
        DBLookupComboBox* box;
        QLineEdit* editor() const { return static_cast<QLineEdit*>(box->editor()); }
    };
};

DBLookupComboBoxTest::Box::Box(WidgetFixture& f) : box(new DBLookupComboBox(&window))
{
    box->setDataSource(f.dInvoice);
    box->setDataField("VEND_COD");
    box->setListSource(f.dSellers);
    // The key is looked up in the list, while the data field above, of the same name, belongs to
    // the invoice.
    box->setKeyField("VEND_COD");
    // The first field is the one shown in the box and searched by typing; the second only adds a
    // column to the list.
    box->setListField("VEND_NOMBRE;VEND_COD");
    box->setDropDownSizable(true);
    // Wider than the box with its 180, so the test can tell that the list takes this width and not
    // the box's.
    box->setDropDownWidth(200);
    box->setFlat(true);
    box->setGeometry(10, 10, 180, 19);
    window.resize(300, 100);
}

void DBLookupComboBoxTest::showsTheNameOfTheCode_data()
{
    QTest::addColumn<Value>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("listed") << Value::integer(12) << "Marco Ruiz";
    QTest::newRow("accents") << Value::integer(40) << QStringLiteral("Ángel Ávila");
    // A code with no row in the list shows as empty text, just as null does.
    QTest::newRow("not listed") << Value::integer(99) << "";
    QTest::newRow("null") << Value() << "";
}

void DBLookupComboBoxTest::showsTheNameOfTheCode()
{
    QFETCH(Value, code);
    QFETCH(QString, shown);
    WidgetFixture f;
    Box b(f);
    f.openInvoice(code);
    QCOMPARE(b.box->text(), shown);
    // The same when the list opens after the invoice.
    f.sellers->close();
    // The row still holds its code, but with the list closed there is no name to show for it.
    QCOMPARE(b.box->text(), QString());
    WidgetFixture g;
    g.openInvoice(code);
    // Here row and list are open before the box is made, so binding alone must bring up the name.
    Box late(g);
    QCOMPARE(late.box->text(), shown);
}

void DBLookupComboBoxTest::typingFindsByNameAndWritesTheCode_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("code");
    // María and Marco both start with these letters, and the first in list order wins. A fourth
    // letter, as in the next row, tells them apart; case is ignored.
    QTest::newRow("first of two") << "mar" << QStringLiteral("María Peña") << 7;
    QTest::newRow("second of two") << "MARC" << "Marco Ruiz" << 12;
    QTest::newRow("accented initial") << QStringLiteral("án") << QStringLiteral("Ángel Ávila") << 40;
    QTest::newRow("whole name") << QStringLiteral("pedro gómez") << QStringLiteral("Pedro Gómez") << 3;
}

void DBLookupComboBoxTest::typingFindsByNameAndWritesTheCode()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, code);
    WidgetFixture f;
    f.openInvoice(Value::integer(40));
    Box b(f);
    WidgetFixture::type(b.editor(), typed);
    QCOMPARE(b.box->text(), shown);
    // The completed part is selected, so the next key replaces it: after "mar" the selection is
    // "ía Peña". A name typed whole leaves nothing selected.
    QCOMPARE(b.editor()->selectedText(), shown.mid(typed.size()));
    // Written when the row is posted, even with the focus still in the box.
    f.invoice->post();
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(code));
    QCOMPARE(b.box->text(), shown);
}

void DBLookupComboBoxTest::aKeystrokeThatMatchesNoNameIsRefused()
{
    RecordingPresenter boxes;
    WidgetFixture f;
    f.openInvoice(Value::integer(3));
    Box b(f);
    // "m" completes to María Peña. No name starts with "mx", so the x brings a beep and the text
    // stays as it was.
    WidgetFixture::type(b.editor(), "mx");
    QCOMPARE(boxes.beeps, 1);
    QCOMPARE(b.box->text(), QStringLiteral("María Peña"));
    QTest::keyClick(b.editor(), Qt::Key_Backspace);
    // The first Backspace takes the selected completion, the second the typed letter, and the box
    // is empty.
    QTest::keyClick(b.editor(), Qt::Key_Backspace);
    QTest::keyClick(b.editor(), 'z');
    QCOMPARE(boxes.beeps, 2);
    QCOMPARE(b.box->text(), QString());
    f.invoice->post();
    // Posting with an empty box leaves the code alone.
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(3));
}

void DBLookupComboBoxTest::emptiedBoxKeepsTheCode()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(12));
    Box b(f);
    auto* other = new QLineEdit(&b.window);
    QVERIFY(WidgetFixture::showFocused(b.box));
    b.editor()->selectAll();
    QTest::keyClick(b.editor(), Qt::Key_Backspace);
    QCOMPARE(b.box->text(), QString());
    other->setFocus(Qt::TabFocusReason);
    // Leaving the emptied box brings the name back. The date box differs here: emptied, it stores
    // null.
    QCOMPARE(b.box->text(), QString("Marco Ruiz"));
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(12));
}

void DBLookupComboBoxTest::onlyShowsWhileTheRowIsNotEdited()
{
    RecordingPresenter boxes;
    WidgetFixture f;
    f.openInvoice(Value::integer(12), {}, false);
    Box b(f);
    QVERIFY(b.editor()->isReadOnly());
    WidgetFixture::type(b.editor(), "ped");
    QTest::keyClick(b.editor(), Qt::Key_Down);
    b.box->dropDown();
    QVERIFY(!b.box->isDroppedDown());
    QCOMPARE(b.box->text(), QString("Marco Ruiz"));

    // The box has to follow the change of state by itself; it is not bound again.
    f.invoice->edit();
    QVERIFY(!b.editor()->isReadOnly());
    // Down steps to the next salesperson of the list.
    QTest::keyClick(b.editor(), Qt::Key_Down);
    // From Marco Ruiz in the second row to Pedro Gómez in the third.
    QCOMPARE(b.box->text(), QStringLiteral("Pedro Gómez"));
}

void DBLookupComboBoxTest::choosingInTheDropDownWritesTheCode()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7));
    Box b(f);
    QVERIFY(WidgetFixture::showFocused(b.box));
    // Alt+Down opens the list, where Down alone would step to the next name.
    QTest::keyClick(b.editor(), Qt::Key_Down, Qt::AltModifier);
    QVERIFY(b.box->isDroppedDown());
    QTableView* list = b.box->listView();
    QCOMPARE(list->window()->width(), 200);
    QVERIFY(list->window()->findChild<QSizeGrip*>()->isVisible());
    QCOMPARE(list->model()->columnCount(), 2);
    QCOMPARE(list->model()->index(3, 1).data().toString(), QString("40"));
    // The list opens on the row of the current code, 7, which is the first.
    QCOMPARE(list->currentIndex().row(), 0);

    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!b.box->isDroppedDown());
    // Two steps down from the first row reach Pedro Gómez. Return writes his code at once, without
    // a post.
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(3));
    QCOMPARE(b.box->text(), QStringLiteral("Pedro Gómez"));

    b.box->dropDown();
    // Measured after the list is dropped down, when its rows have been laid out.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    // Item views take mouse events on their viewport, so the click goes there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(12));
}

void DBLookupComboBoxTest::typingDropsTheListDown()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7));
    Box b(f);
    b.box->setDropDownAutoDrop(true);
    QVERIFY(WidgetFixture::showFocused(b.box));
    QTest::keyClick(b.editor(), 'p');
    QVERIFY(b.box->isDroppedDown());
    QTableView* list = b.box->listView();
    // The third row, Pedro Gómez, is the first name that starts with p.
    QCOMPARE(list->currentIndex().row(), 2);
    // Typing goes on in the open list.
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!b.box->isDroppedDown());
    QTest::keyClick(b.editor(), Qt::Key_Backspace);
    WidgetFixture::type(b.editor(), "ma");
    // These two letters go to the list, yet they continue the "ma" typed in the editor: together
    // they find Marco Ruiz.
    WidgetFixture::type(list, "rc");
    QCOMPARE(b.box->text(), QString("Marco Ruiz"));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(12));
}

void DBLookupComboBoxTest::compositeControlsAreOneFocusStopEach()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7));
    Box b(f);
    auto* before = new QLineEdit(&b.window);
    auto* date = new DBDateEdit(&b.window);
    auto* after = new QLineEdit(&b.window);
    // The order is set on the composite controls, while the focus is expected on the editor inside
    // each. It has to be set because the box was made before the line edit that should precede it.
    QWidget::setTabOrder(before, b.box);
    QWidget::setTabOrder(b.box, date);
    QWidget::setTabOrder(date, after);
    b.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&b.window));

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), b.box->editor());
    QTest::keyClick(b.box->editor(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), date->editor());
    QTest::keyClick(date->editor(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);

    // With the list dropped down by typing, Tab takes the name and moves on.
    b.box->setDropDownAutoDrop(true);
    b.box->editor()->setFocus();
    QTest::keyClick(b.box->editor(), 'p');
    QVERIFY(b.box->isDroppedDown());
    QTest::keyClick(b.box->listView(), Qt::Key_Tab);
    QVERIFY(!b.box->isDroppedDown());
    // Asks the window for its own focus widget, which does not depend on the window being active
    // again after the list has closed.
    QCOMPARE(b.window.focusWidget(), date->editor());
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(3));
}

QTEST_MAIN(DBLookupComboBoxTest)
#include "DBLookupComboBoxTest.moc"
