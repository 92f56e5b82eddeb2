// A due-date box as the window has it, under whatever locale the
// environment gives (a locale is the whole process's, so the test runs
// this once per locale). It shows 10 February 2011, takes "07/03/2018"
// typed and Tab, and opens the calendar. Prints, as UTF-8:
//   shown=TEXT      what the box showed for 10 February 2011
//   stored=DATE     the field's value after the typing, yyyy-MM-dd or NULL
//   boxes=TEXT|...  the error boxes shown meanwhile
//   month=NAME      the month the open calendar names
#include "CatchingApplication.h"
#include "DBDateEdit.h"
#include "Field.h"
#include "RecordingPresenter.h"
#include "WidgetFixture.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <cstdio>

int main(int argc, char** argv)
{
    CatchingApplication app(argc, argv);
    RecordingPresenter boxes;
    WidgetFixture f;
    f.openInvoice(Value::integer(7), Value::date({2011, 2, 10}));
    QWidget window;
    auto* box = new DBDateEdit(&window);
    auto* after = new QLineEdit(&window);
    box->setDataSource(f.dInvoice);
    box->setDataField("FACT_VENCE");
    box->setGeometry(10, 10, 121, 19);
    after->setGeometry(10, 40, 100, 21);
    window.resize(300, 100);
    if (!WidgetFixture::showFocused(box))
        return 2;
    const QString shown = box->text();

    auto* editor = static_cast<QLineEdit*>(box->editor());
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Backspace);
    WidgetFixture::type(editor, QStringLiteral("07/03/2018"));
    QTest::keyClick(editor, Qt::Key_Tab);
    const Value stored = f.invoice->fieldByName("FACT_VENCE").value();

    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(editor, Qt::Key_F4);
    const auto* month = box->calendar() ? box->calendar()->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))
                                        : nullptr;

    std::printf("shown=%s\nstored=%s\nboxes=%s\nmonth=%s\n", shown.toUtf8().constData(),
                stored.isNull() ? "NULL" : stored.toDate().toString(Qt::ISODate).toUtf8().constData(),
                (boxes.errorBoxes + app.errors).join(QLatin1Char('|')).toUtf8().constData(),
                month ? month->text().toUtf8().constData() : "");
    return 0;
}
