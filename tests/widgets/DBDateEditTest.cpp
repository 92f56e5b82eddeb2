/*
 * Drives a date box by key presses and compares its text, the focus and the FACT_VENCE value of
 * the invoice row behind it. Each test makes its own fixture first and the Box on it second, so
 * the controls are gone before the dataset they are bound to. The tests share the default locale,
 * which fixes the day-first texts expected here, and the application object, whose list of errors
 * lasts for the whole run.
 */
#include "CatchingApplication.h"
#include "RecordingPresenter.h"
#include "DBDateEdit.h"
#include "Field.h"
#include "InvalidInput.h"
#include "WidgetFixture.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>

class DBDateEditTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTheDateWithAFourDigitYear_data();
    void showsTheDateWithAFourDigitYear();
    void typedDateGoesIntoTheFieldWhenTheRowIsPosted_data();
    void typedDateGoesIntoTheFieldWhenTheRowIsPosted();
    void leavingWithAnImpossibleDateKeepsTheFocus();
    void calendarPickWritesTheDate();
    void onlyShowsWhileTheRowIsNotEdited();

private:
    struct Box {
        explicit Box(WidgetFixture& f);
        // Declared first because the constructor makes the two controls as its children; it also
        // deletes them.
        QWidget window;
        DBDateEdit* box;
        QLineEdit* after;
        QLineEdit* editor() const { return static_cast<QLineEdit*>(box->editor()); }
        void retype(const QString& text) const;
    };
};

// The date box is made before the line edit, and Qt's default tab order follows creation, so Tab
// leads from one to the other.
DBDateEditTest::Box::Box(WidgetFixture& f) : box(new DBDateEdit(&window)), after(new QLineEdit(&window))
{
    box->setDataSource(f.dInvoice);
    box->setDataField("FACT_VENCE");
    box->setFlat(true);
    box->setGeometry(10, 10, 121, 19);
    after->setGeometry(10, 40, 100, 21);
    window.resize(300, 100);
}

// Replaces the text by key events, as an operator would. With an empty text only the Backspace is
// sent, which leaves the box empty.
void DBDateEditTest::Box::retype(const QString& text) const
{
    editor()->selectAll();
    QTest::keyClick(editor(), Qt::Key_Backspace);
    WidgetFixture::type(editor(), text);
}

void DBDateEditTest::initTestCase()
{
    // d/M/yy: the workstation's own format writes two-digit years.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
}

void DBDateEditTest::showsTheDateWithAFourDigitYear_data()
{
    QTest::addColumn<Value>("vence");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date") << Value::date({2011, 3, 5}) << "5/3/2011";
    QTest::newRow("last century") << Value::date({1999, 12, 31}) << "31/12/1999";
    QTest::newRow("null") << Value() << "";
}

void DBDateEditTest::showsTheDateWithAFourDigitYear()
{
    QFETCH(Value, vence);
    QFETCH(QString, shown);
    WidgetFixture f;
    // Bound while the dataset is still closed, so the date has to arrive with the opening of the
    // row.
    Box b(f);
    f.openInvoice(Value::integer(7), vence);
    QCOMPARE(b.box->text(), shown);
    f.invoice->close();
    QCOMPARE(b.box->text(), QString());
}

void DBDateEditTest::typedDateGoesIntoTheFieldWhenTheRowIsPosted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Value>("stored");
    QTest::addColumn<QString>("shown");
    // The date the row starts with. A stored value equal to it marks the typed text as one to be
    // refused, so a row for an accepted date must use another day.
    const Value old = Value::date({2011, 1, 15});
    QTest::newRow("four-digit year") << "05/03/2011" << Value::date({2011, 3, 5}) << "5/3/2011";
    QTest::newRow("two-digit year is 20yy") << "5/3/11" << Value::date({2011, 3, 5}) << "5/3/2011";
    // Two-digit years have no pivot: 11 gives 2011 and 99 gives 2099, not 1999.
    QTest::newRow("99 is 2099") << "1/1/99" << Value::date({2099, 1, 1}) << "1/1/2099";
    QTest::newRow("leap day") << "29/2/2012" << Value::date({2012, 2, 29}) << "29/2/2012";
    QTest::newRow("emptied is null") << "" << Value() << "";
    QTest::newRow("blanks are null") << "  " << Value() << "";
    // Refused text stays as typed, while an accepted date is written anew: 05/03/2011 becomes
    // 5/3/2011.
    QTest::newRow("31 February refused") << "31/02/2011" << old << "31/02/2011";
    QTest::newRow("29 February 2011 refused") << "29/2/11" << old << "29/2/11";
    QTest::newRow("letters refused") << "mañana" << old << QStringLiteral("mañana");
    QTest::newRow("no year refused") << "5/3" << old << "5/3";
}

void DBDateEditTest::typedDateGoesIntoTheFieldWhenTheRowIsPosted()
{
    QFETCH(QString, typed);
    QFETCH(Value, stored);
    QFETCH(QString, shown);
    WidgetFixture f;
    f.openInvoice(Value::integer(7), Value::date({2011, 1, 15}));
    Box b(f);
    b.retype(typed);
    if (stored == Value::date({2011, 1, 15})) {
        QVERIFY_THROWS_EXCEPTION(InvalidInput, f.invoice->post());
        QCOMPARE(f.invoice->state(), DataSetState::Edit);
    } else {
        f.invoice->post();
    }
    QCOMPARE(f.invoice->fieldByName("FACT_VENCE").value(), stored);
    QCOMPARE(b.box->text(), shown);
}

void DBDateEditTest::leavingWithAnImpossibleDateKeepsTheFocus()
{
    auto* app = static_cast<CatchingApplication*>(QCoreApplication::instance());
    // The list outlives each test, so it is emptied before its content is compared.
    app->errors.clear();
    RecordingPresenter boxes;
    WidgetFixture f;
    f.openInvoice(Value::integer(7), Value::date({2011, 1, 15}));
    Box b(f);
    QVERIFY(WidgetFixture::showFocused(b.box));
    b.retype("31/02/2011");

    QTest::keyClick(b.editor(), Qt::Key_Tab);
    // Shown in the standard error box by the control itself: nothing is
    // thrown back into the event loop.
    QCOMPARE(boxes.errorBoxes, QStringList{QStringLiteral("'31/02/2011' no es una fecha válida.")});
    QCOMPARE(app->errors, QStringList());
    QCOMPARE(QApplication::focusWidget(), b.box->editor());
    QCOMPARE(b.box->text(), QString("31/02/2011"));
    QCOMPARE(f.invoice->fieldByName("FACT_VENCE").value(), Value::date({2011, 1, 15}));

    // Corrected, the date goes in and the focus moves on.
    b.retype("28/2/11");
    QTest::keyClick(b.editor(), Qt::Key_Tab);
    // Still the one box from the refused date, as the list of boxes is not emptied in between.
    QCOMPARE(boxes.errorBoxes.size(), 1);
    QCOMPARE(app->errors, QStringList());
    QCOMPARE(QApplication::focusWidget(), b.after);
    // Leaving the box is enough to write the date; no post has taken place.
    QCOMPARE(f.invoice->fieldByName("FACT_VENCE").value(), Value::date({2011, 2, 28}));
    QCOMPARE(b.box->text(), QString("28/2/2011"));
}

void DBDateEditTest::calendarPickWritesTheDate()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7), Value::date({2011, 1, 15}));
    Box b(f);
    QVERIFY(WidgetFixture::showFocused(b.box));
    // The calendar is made when it is first wanted, then kept.
    QVERIFY(!b.box->calendar());
    QTest::keyClick(b.editor(), Qt::Key_F4);
    QVERIFY(b.box->isDroppedDown());
    QCalendarWidget* calendar = b.box->calendar();
    QCOMPARE(calendar->selectedDate(), QDate(2011, 1, 15));
    // The keys go to the widget inside the calendar that takes the focus. Right moves one day on,
    // from the 15th to the 16th, and Return picks it without a post.
    QTest::keyClick(calendar->focusWidget(), Qt::Key_Right);
    QTest::keyClick(calendar->focusWidget(), Qt::Key_Return);
    QVERIFY(!b.box->isDroppedDown());
    QCOMPARE(f.invoice->fieldByName("FACT_VENCE").value(), Value::date({2011, 1, 16}));
    QCOMPARE(b.box->text(), QString("16/1/2011"));

    QTest::keyClick(b.editor(), Qt::Key_F4);
    QVERIFY(b.box->isDroppedDown());
    QCOMPARE(b.box->calendar(), calendar);
    QCOMPARE(calendar->selectedDate(), QDate(2011, 1, 16));
    QTest::keyClick(calendar->focusWidget(), Qt::Key_Escape);
    QVERIFY(!b.box->isDroppedDown());
}

void DBDateEditTest::onlyShowsWhileTheRowIsNotEdited()
{
    WidgetFixture f;
    // The last argument leaves the row out of edit mode, so typing and dropping down must both
    // have no effect.
    f.openInvoice(Value::integer(7), Value::date({2011, 1, 15}), false);
    Box b(f);
    QVERIFY(b.editor()->isReadOnly());
    WidgetFixture::type(b.editor(), "1");
    b.box->dropDown();
    QVERIFY(!b.box->isDroppedDown());
    QCOMPARE(b.box->text(), QString("15/1/2011"));
}

int main(int argc, char** argv)
{
    // Made by hand instead of by QTEST_MAIN, since a test casts the application instance to this
    // type.
    CatchingApplication app(argc, argv);
    DBDateEditTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DBDateEditTest.moc"
