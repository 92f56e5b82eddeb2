// What the bound controls hand over when their row is posted.
#include "CatchingApplication.h"
#include "DBDateEdit.h"
#include "DBEdit.h"
#include "DatabaseError.h"
#include "Field.h"
#include "WidgetFixture.h"

#include <QLineEdit>
#include <QTest>

class HandOverTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedValueStopsThePostWithOneError();
};

void HandOverTest::initTestCase()
{
    // d/M/yy: the workstation's own format writes two-digit years.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
}

// Two controls refuse what they hold and a third holds a good value: the
// post raises the first refusal alone, nothing goes into the row or its
// changes, and the row stays in edit mode for the operator to correct.
void HandOverTest::refusedValueStopsThePostWithOneError()
{
    auto* app = static_cast<CatchingApplication*>(QCoreApplication::instance());
    app->errors.clear();
    WidgetFixture f;
    f.openInvoice(Value::integer(7), Value::date({2011, 1, 15}));
    QWidget window;
    auto* code = new DBEdit(&window);
    code->setDataSource(f.dInvoice);
    code->setDataField("VEND_COD");
    auto* due = new DBDateEdit(&window);
    due->setDataSource(f.dInvoice);
    due->setDataField("FACT_VENCE");
    auto* name = new DBEdit(&window);
    name->setDataSource(f.dInvoice);
    name->setDataField("FACT_NOMCLIENTE");
    const auto retype = [](QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        WidgetFixture::type(edit, text);
    };
    retype(code, "siete");
    retype(static_cast<QLineEdit*>(due->editor()), "31/02/2011");
    retype(name, "Otro");
    const std::vector<Value> before{f.invoice->fieldByName("FACT_ID").value(), Value::integer(7),
                     f.invoice->fieldByName("TERC_NIT").value(), Value::date({2011, 1, 15}),
                     f.invoice->fieldByName("FACT_NOMCLIENTE").value()};

    int raised = 0;
    try {
        f.invoice->post();
    } catch (const DatabaseError& e) {
        ++raised;
        QCOMPARE(e.message(), QStringLiteral("'siete' no es un número entero válido"));
    }
    QCOMPARE(raised, 1);
    QCOMPARE(app->errors, QStringList());
    QCOMPARE(f.invoice->state(), DataSetState::Edit);
    QCOMPARE(f.invoice->changeCount(), 0);
    for (std::size_t i = 0; i < before.size(); ++i)
        QCOMPARE(f.invoice->fields()[i]->value(), before[i]);
    QCOMPARE(f.invoice->rowValue(0, f.invoice->fieldByName("VEND_COD")), Value::integer(7));
    // What was typed is still there to be corrected.
    QCOMPARE(code->text(), QString("siete"));
    QCOMPARE(due->text(), QString("31/02/2011"));
    QCOMPARE(name->text(), QString("Otro"));

    // Corrected, the whole row goes in with one post.
    retype(code, "3");
    retype(static_cast<QLineEdit*>(due->editor()), "28/2/11");
    f.invoice->post();
    QCOMPARE(f.invoice->state(), DataSetState::Browse);
    QCOMPARE(f.invoice->changeCount(), 1);
    QCOMPARE(f.invoice->fieldByName("VEND_COD").value(), Value::integer(3));
    QCOMPARE(f.invoice->fieldByName("FACT_VENCE").value(), Value::date({2011, 2, 28}));
    QCOMPARE(f.invoice->fieldByName("FACT_NOMCLIENTE").value(), WidgetFixture::ansi("Otro"));
}

int main(int argc, char** argv)
{
    CatchingApplication app(argc, argv);
    HandOverTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HandOverTest.moc"
