/*
 * Checks how a text box follows one field of the invoice row and hands typing back to it on post.
 * Changes in the dataset reach a control through its FieldDataLink; one test counts the signals of
 * a link of its own, another hooks into the link inside a control. Each test makes the fixture
 * before the controls, so the dataset outlives what is bound to it. Unless told otherwise,
 * openInvoice leaves the row in edit mode, which the typing and posting here need.
 */
#include "DBEdit.h"
#include "Field.h"
#include "FieldDataLink.h"
#include "WidgetFixture.h"

#include <QTest>

#include <utility>

class DBEditTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheFieldOfTheCurrentRow_data();
    void showsTheFieldOfTheCurrentRow();
    void readOnlyTakesTheFocusButRefusesTyping();
    void typedTextGoesIntoTheFieldWhenTheRowIsPosted();
    void takesTheLengthOfTheFieldItShows();
    void aHeldChangeShowsTheRowOnce_data();
    void aHeldChangeShowsTheRowOnce();
    void findsItsFieldAgainWhenTheDatasetIsReopenedOnOtherColumns();
    void aControlDeletedWhileOthersAreToldGoesQuietly();
};

void DBEditTest::showsTheFieldOfTheCurrentRow_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("shown");
    QTest::newRow("text from Windows-1252") << "FACT_NOMCLIENTE" << true << QStringLiteral("Peñalosa & Cía.");
    QTest::newRow("tax id") << "TERC_NIT" << true << "800123";
    // An unknown field name leaves the box empty and raises nothing.
    QTest::newRow("no such field") << "NO_EXISTE" << true << "";
    QTest::newRow("dataset closed") << "TERC_NIT" << false << "";
}

void DBEditTest::showsTheFieldOfTheCurrentRow()
{
    QFETCH(QString, field);
    QFETCH(bool, open);
    QFETCH(QString, shown);
    WidgetFixture f;
    DBEdit edit;
    // Bound before the dataset opens, so the text has to come from the opening and not from the
    // binding.
    edit.setDataSource(f.dInvoice);
    edit.setDataField(field);
    f.openInvoice(Value::integer(7));
    if (!open)
        f.invoice->close();
    QCOMPARE(edit.text(), shown);
}

void DBEditTest::readOnlyTakesTheFocusButRefusesTyping()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7));
    QWidget window;
    auto* edit = new DBEdit(&window);
    edit->setReadOnly(true);
    edit->setDataSource(f.dInvoice);
    edit->setDataField("TERC_NIT");
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    edit->setFocus(Qt::TabFocusReason);
    QVERIFY(edit->hasFocus());
    // The row is in edit mode, so only the read-only setting can refuse these keys. Typing,
    // Backspace and Delete are tried apart because each changes a line edit in its own way.
    WidgetFixture::type(edit, "99");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), QString("800123"));
    f.invoice->post();
    QCOMPARE(f.invoice->fieldByName("TERC_NIT").asString(), QString("800123"));
}

void DBEditTest::typedTextGoesIntoTheFieldWhenTheRowIsPosted()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7));
    DBEdit edit;
    edit.setDataSource(f.dInvoice);
    edit.setDataField("FACT_NOMCLIENTE");
    // With all of it selected, the first key typed replaces the old name.
    edit.selectAll();
    WidgetFixture::type(&edit, QStringLiteral("Núñez"));
    // A change elsewhere in the row leaves the typing alone.
    f.invoice->fieldByName("VEND_COD").setAsInteger(3);
    QCOMPARE(edit.text(), QStringLiteral("Núñez"));

    f.invoice->post();
    QCOMPARE(f.invoice->fieldByName("FACT_NOMCLIENTE").value(), WidgetFixture::ansi(QStringLiteral("Núñez")));
}

void DBEditTest::takesTheLengthOfTheFieldItShows()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7));
    // 32 characters: too long for TERC_NIT with its 20, short enough for FACT_NOMCLIENTE with its
    // 60.
    const QString name = QStringLiteral("Comercializadora Peñalosa & Cía.");
    f.invoice->fieldByName("FACT_NOMCLIENTE").setAsString(name);
    DBEdit edit;
    edit.setDataSource(f.dInvoice);
    edit.setDataField("TERC_NIT");
    QCOMPARE(edit.maxLength(), 20);

    // A longer field after a shorter one is shown whole.
    edit.setDataField("FACT_NOMCLIENTE");
    // The limit has to grow before the text is set. A line edit cuts text at its limit, so under
    // the old 20 the name would end at "Comercializadora Peñ".
    QCOMPARE(edit.maxLength(), 60);
    QCOMPARE(edit.text(), name);

    f.invoice->close();
    // With no field to take a length from, the limit is back at the default of QLineEdit.
    QCOMPARE(edit.maxLength(), 32767);
    QCOMPARE(edit.text(), QString());
}

// Changes held while the controls are disabled reach a bound control once,
// when they are released, whichever of them were held.
void DBEditTest::aHeldChangeShowsTheRowOnce_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("shown");
    QTest::newRow("state and data: the row opened in edit mode") << "open" << 1 << "800123";
    QTest::newRow("state alone: edit mode") << "edit" << 1 << "800123";
    QTest::newRow("data alone: a value") << "value" << 1 << "900456";
    QTest::newRow("nothing") << "nothing" << 0 << "800123";
}

void DBEditTest::aHeldChangeShowsTheRowOnce()
{
    QFETCH(QString, held);
    QFETCH(int, sent);
    QFETCH(QString, shown);
    WidgetFixture f;
    DBEdit edit;
    edit.setDataSource(f.dInvoice);
    edit.setDataField("TERC_NIT");
    // A second link on the same field as the box, there to count how often a bound control is
    // told.
    FieldDataLink link;
    link.setDataSource(f.dInvoice);
    link.setFieldName("TERC_NIT");
    // For "open" the dataset stays closed until the controls are disabled, so that the opening
    // itself is held. For "edit" and "nothing" the row starts in browse mode; for "value" it must
    // already be in edit mode to take the value.
    if (held != "open")
        f.openInvoice(Value::integer(7), {}, held != "edit" && held != "nothing");
    // Counted from here on, so the binding and the first opening are left out.
    int changes = 0;
    QObject::connect(&link, &FieldDataLink::changed, [&] { ++changes; });

    f.invoice->disableControls();
    if (held == "open")
        f.openInvoice(Value::integer(7));
    else if (held == "edit")
        f.invoice->edit();
    else if (held == "value")
        f.invoice->fieldByName("TERC_NIT").setAsString("900456");
    // Nothing may get through while the controls are disabled.
    QCOMPARE(changes, 0);
    f.invoice->enableControls();
    QCOMPARE(changes, sent);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(f.invoice->state(), held == "nothing" ? DataSetState::Browse : DataSetState::Edit);
}

void DBEditTest::findsItsFieldAgainWhenTheDatasetIsReopenedOnOtherColumns()
{
    // The field found by name is kept from one change to the next; a
    // dataset reopened on other columns builds new fields in place of it.
    WidgetFixture f;
    DBEdit edit;
    edit.setDataSource(f.dInvoice);
    edit.setDataField("TERC_NIT");
    f.openInvoice(Value::integer(7));
    QCOMPARE(edit.text(), "800123");
    f.invoice->close();
    // TERC_NIT moves from third column to second, so neither the old field nor its position would
    // do; it has to be looked up by name again.
    f.invoice->openInMemory({{"FACT_ID", FieldType::Integer}, {"TERC_NIT", FieldType::String, 20}},
                            {{Value::integer(2), WidgetFixture::ansi(QStringLiteral("900456"))}});
    QCOMPARE(edit.text(), "900456");
}

void DBEditTest::aControlDeletedWhileOthersAreToldGoesQuietly()
{
    WidgetFixture f;
    f.openInvoice(Value::integer(7));
    // On the heap because it is deleted in the middle of the test; the other two live until its
    // end.
    auto* first = new DBEdit;
    DBEdit second;
    DBEdit third;
    // The order of binding matters: the test counts on the controls being told in this order.
    for (DBEdit* e : {first, &second, &third}) {
        e->setDataSource(f.dInvoice);
        e->setDataField("TERC_NIT");
    }
    // The second one told closes the first, already told, as a window
    // closed by what its control shows would: the third is still told.
    QObject::connect(second.findChild<FieldDataLink*>(), &FieldDataLink::changed, [&first] {
        // The pointer is cleared as it is handed to delete, so when the second change below runs
        // this again it deletes null, which does nothing.
        delete std::exchange(first, nullptr);
    });
    f.invoice->fieldByName("TERC_NIT").setAsString("900456");
    QVERIFY(!first);
    QCOMPARE(third.text(), "900456");
    // Another change goes round after the deletion, to show that the deleted control is no longer
    // told.
    f.invoice->fieldByName("TERC_NIT").setAsString("900789");
    QCOMPARE(third.text(), "900789");
}

QTEST_MAIN(DBEditTest)
#include "DBEditTest.moc"
