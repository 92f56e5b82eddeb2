// The main window driven as the operator drives it: its layout, its data
// components, the Enter walk through the fields, F2 and Esc, the exit
// handlers of the company and number fields, and resizing.

#include "RecordingPresenter.h"

#include <Application.h>
#include <BusyPanel.h>
#include <ClientDataSet.h>
#include <DataSetProvider.h>
#include <DataSource.h>
#include <DBDateEdit.h>
#include <DBEdit.h>
#include <DBLookupComboBox.h>
#include <Field.h>
#include <Panel.h>
#include <WaitProgress.h>
#include <SqlQuery.h>
#include <GroupBox.h>
#include <TfModFactura.h>
#include <Tfdm.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QComboBox>
#include <QGuiApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The window with its exit and save handlers counted; the lookup, connect
// and save themselves are tested elsewhere.
class ProbeWindow : public TfModFactura {
public:
    using TfModFactura::TfModFactura;

    int ciaExits = 0;
    int numeroExits = 0;
    int saves = 0;
    // Makes CiaExit throw after it has counted the call, as a refused connection would.
    bool ciaExitFails = false;

    // The overrides do not call the base class, so a walk through the fields neither looks
    // anything up nor needs a server. The count goes up before the throw, so a failing call is
    // counted too.
    void CiaExit(QObject*) override
    {
        ++ciaExits;
        if (ciaExitFails)
            throw std::runtime_error("Conexión rechazada");
    }
    void NumeroExit(QObject*) override { ++numeroExits; }
    void SpeedButton3Click(QObject*) override { ++saves; }
};

// Counts the presses of one key that reach a control.
class KeyCounter : public QObject {
public:
    explicit KeyCounter(int key) : key_(key) {}
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Key releases are left out, so one click of a key counts once. The type is tested first
        // because the cast holds only for key events.
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == key_)
            ++presses;
        // False lets the event go on to the control, so counting does not change what the test
        // observes.
        return false;
    }

private:
    int key_;
};

// What a screen reader hears of the window while a test listens.
struct Heard {
    // Kept for comparing addresses; the tests do not reach through it, as the object may be gone
    // by the time the list is searched.
    QObject* object;
    QAccessible::Event type;
    QString name;
};
// At namespace scope because Qt takes the update handler as a plain function pointer, which cannot
// carry a test object along. It keeps its content between tests, so a test clears it before
// listening.
std::vector<Heard> heard;

// Stores the name as it is at the moment of the event, so a caption that changes later does not
// alter what was heard. An object without an accessible interface is recorded with an empty name.
void hear(QAccessibleEvent* event)
{
    QAccessibleInterface* iface = event->accessibleInterface();
    heard.push_back({event->object(), event->type(), iface ? iface->text(QAccessible::Name) : QString()});
}

// Gives the visible text of the kinds of widget that have a caption. Fields and boxes fall through
// to an empty string, which matches the default caption of their rows in controls_data().
QString captionOf(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* p = qobject_cast<const Panel*>(w))
        return p->caption();
    return {};
}

} // namespace

// A new data module and window are made for every data row, so a row may disable, hide, resize or
// close what it likes without touching the next one. The cases send real key and mouse events
// through Qt Test and read the outcome from the widgets, the counters of the probe window and the
// recording presenter.
class TfModFacturaTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void windowSettings();
    void dataComponents();
    void invoiceFields_data();
    void invoiceFields();

    void keyWalksTheFocusCycle_data();
    void keyWalksTheFocusCycle();
    void enterSkipsUnavailableControls_data();
    void enterSkipsUnavailableControls();
    void functionKeys_data();
    void functionKeys();
    void saveButtonClick_data();
    void saveButtonClick();

    void exitHandlersRunWhenFocusMovesOn_data();
    void exitHandlersRunWhenFocusMovesOn();
    void exitHandlersIgnoreLossOfActivation_data();
    void exitHandlersIgnoreLossOfActivation();
    void exitHandlerErrorGoesToTheErrorBox();

    void resizingKeepsTheAlignment_data();
    void resizingKeepsTheAlignment();
    void labelsStandClearOfTheirFields_data();
    void labelsStandClearOfTheirFields();
    void busyPanelTellsOfALongWait_data();
    void busyPanelTellsOfALongWait();

    void fieldsAsAssistiveTechnologyReadsThem_data();
    void fieldsAsAssistiveTechnologyReadsThem();
    void buttonsAndBusyPanelAsAssistiveTechnologyReadsThem();

private:
    // Searches the whole tree below the window by object name and gives null when there is no such
    // control, so the data tables can name controls as text.
    QWidget* control(const QString& name) const { return w->findChild<QWidget*>(name); }
    // Turns design-time coordinates, laid out for 96 dots per inch, into those of the screen the
    // test runs on.
    QRect at(int left, int top, int width, int height) const;
    // Where the operator's keys go: the focused control (the inner editor
    // of the composite ones).
    QWidget* focused() const { return w->focusWidget(); }
    // A composite control counts as focused when its inner editor has the focus, hence the test
    // for an ancestor.
    bool hasFocus(QWidget* c) const { return focused() == c || c->isAncestorOf(focused()); }
    void focusOn(QWidget* c);

    std::unique_ptr<RecordingPresenter> presenter;
    // Both are owned by the test: init() makes them and cleanup() deletes them, the window first,
    // since it holds a reference to the data module.
    Tfdm* dm = nullptr;
    ProbeWindow* w = nullptr;
};

// The presenter comes first, so that a box raised while the window is being built is recorded as
// well. The wait matters because the exit handlers tell a move of the focus from a loss of
// activation, and that needs a window that starts out active.
void TfModFacturaTest::init()
{
    presenter = std::make_unique<RecordingPresenter>();
    dm = new Tfdm(Application::instance()->waits());
    w = new ProbeWindow(*dm);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void TfModFacturaTest::cleanup()
{
    delete w;
    delete dm;
    presenter.reset();
}

// At 120 dots per inch s is 1.25, so a width of 573 becomes 716.25 and rounds to 716, and a height
// of 21 becomes 26. Left, top, width and height are rounded one by one, so a scaled right edge can
// differ by a pixel from left plus width scaled together.
QRect TfModFacturaTest::at(int left, int top, int width, int height) const
{
    const double s = w->logicalDpiY() / 96.0;
    return QRect(qRound(left * s), qRound(top * s), qRound(width * s), qRound(height * s));
}

void TfModFacturaTest::focusOn(QWidget* c)
{
    c->setFocus(Qt::OtherFocusReason);
    QVERIFY(hasFocus(c));
    // Leaving the control that had the focus before may have queued its exit handler. It is run
    // here and the counters are then cleared, so a test counts only the exits it causes itself.
    QCoreApplication::processEvents();
    w->ciaExits = w->numeroExits = 0;
}

void TfModFacturaTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    // Width -1: sized to its caption; top -1: centred on its field's row
    // (labelsStandClearOfTheirFields).
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("caption");
    // The control's name doubles as the row's tag, so a failure names the control. The bounds are
    // in design units and relative to the parent, not to the window.
    const auto row = [](const char* name, const char* parent, QRect r, const QString& caption = {}) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << r << caption;
    };
    // The four bands stack without gaps: 21 for Panel2, 76 for GroupBox1 down to 97, 88 for Panel4
    // down to 185, and 52 for Panel1 down to 237, the height that windowSettings() expects.
    row("Panel2", "fModFactura", {0, 0, 573, 21});
    row("Label2", "Panel2", {16, 1, 553, 19},
        "Este programa permite modificar el vencimiento o vendedor de una factura de venta previamente grabada.");
    row("GroupBox1", "fModFactura", {0, 21, 573, 76}, "Origen:");
    row("Label5", "GroupBox1", {16, -1, -1, -1}, "Servidor : ");
    row("Label8", "GroupBox1", {16, -1, -1, -1}, "Usuario : ");
    row("Label9", "GroupBox1", {16, -1, -1, -1}, "Clave : ");
    row("Label6", "GroupBox1", {286, -1, -1, -1}, "Compañía:");
    row("Label4", "GroupBox1", {286, -1, -1, -1}, "Prefijo:");
    row("Label3", "GroupBox1", {286, -1, -1, -1}, "Número:");
    row("Servidor", "GroupBox1", {76, 8, 120, 21});
    row("Tusua", "GroupBox1", {76, 30, 97, 21});
    row("TClave", "GroupBox1", {76, 52, 97, 21});
    row("Cia", "GroupBox1", {344, 8, 45, 21});
    row("Pref", "GroupBox1", {344, 30, 45, 21});
    row("Numero", "GroupBox1", {344, 52, 73, 21});
    row("Panel4", "fModFactura", {0, 97, 573, 88});
    row("Label7", "Panel4", {16, -1, -1, -1}, "Cliente:");
    row("Label1", "Panel4", {16, -1, -1, -1}, "Vendedor:");
    row("Label10", "Panel4", {308, -1, -1, -1}, "Vence:");
    row("Nit", "Panel4", {72, 24, 87, 21});
    row("NomTerc", "Panel4", {160, 24, 305, 21});
    row("Vend", "Panel4", {72, 48, 180, 19});
    row("Vence", "Panel4", {348, 48, 121, 19});
    row("Panel1", "fModFactura", {0, 185, 573, 52});
    row("SpeedButton3", "Panel1", {96, 1, 65, 50}, "F2: Grabar");
    row("SpeedButton2", "Panel1", {418, 1, 65, 50}, "Esc: Cancelar");
    // Belongs to the window itself and not to a band: from 84 to 125 it lies across the lower edge
    // of GroupBox1 and the top of Panel4.
    row("Panel5", "fModFactura", {64, 84, 337, 41}, "Actualizando información. espere un momento...");
}

void TfModFacturaTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, bounds);
    QFETCH(QString, caption);
    QWidget* c = control(name);
    QVERIFY(c);
    QCOMPARE(c->parentWidget()->objectName(), parent);
    // A negative width marks a label sized to its text. Its left edge is still fixed by the
    // design; its height and vertical place are left to the layout and are not compared here.
    if (bounds.width() < 0) {
        QCOMPARE(c->x(), at(bounds.left(), 0, 0, 0).left());
        QVERIFY(c->width() >= c->sizeHint().width()); // the whole caption shows
    } else {
        QCOMPARE(c->geometry(), at(bounds.left(), bounds.top(), bounds.width(), bounds.height()));
    }
    QCOMPARE(captionOf(c), caption);
}

void TfModFacturaTest::windowSettings()
{
    // Addresses are compared, so an equal but separate data module would not do.
    QCOMPARE(&w->fdm, dm); // the data module it was given
    QCOMPARE(w->windowTitle(), QStringLiteral("Cambio de vencimiento/vendedor factura"));
    QCOMPARE(w->size(), at(0, 0, 573, 237).size());
    QVERIFY(w->minimumSize() != w->maximumSize()); // resizable
    // The group box's frame runs above its first row of controls, its
    // caption on the frame, not through the row.
    auto* box = qobject_cast<GroupBox*>(w->GroupBox1);
    QVERIFY(box);
    // The frame and the first row are both measured from the top of the group box, so the two
    // numbers can be compared directly. One field from each column is enough, as both start at 8.
    for (const QWidget* first : {static_cast<QWidget*>(w->Servidor), static_cast<QWidget*>(w->Cia)})
        QVERIFY2(box->frameTop() < first->y(), qPrintable(QStringLiteral("%1 < %2").arg(box->frameTop()).arg(first->y())));

    // The design-time entry gives way to the server list, empty here.
    QCOMPARE(w->Servidor->count(), 0);
    QVERIFY(!w->Servidor->isEditable());
    w->TClave->setText(QStringLiteral("secreto"));
    // Seven letters give seven asterisks. displayText() is what the field paints, while text()
    // still gives the password to the code that connects.
    QCOMPARE(w->TClave->displayText(), QStringLiteral("*******"));
    for (DBEdit* e : {w->Nit, w->NomTerc}) {
        QVERIFY(e->isReadOnly());
        QVERIFY(e->flat());
    }
    QCOMPARE(w->Nit->dataField(), QStringLiteral("TERC_NIT"));
    QCOMPARE(w->NomTerc->dataField(), QStringLiteral("FACT_NOMCLIENTE"));
    QCOMPARE(w->Vend->dataField(), QStringLiteral("VEND_COD"));
    QCOMPARE(w->Vend->listSource(), w->DVendedor);
    QCOMPARE(w->Vend->keyField(), QStringLiteral("VEND_COD"));
    QCOMPARE(w->Vend->listField(), QStringLiteral("VEND_NOMBRE;VEND_COD"));
    QCOMPARE(w->Vence->dataField(), QStringLiteral("FACT_VENCE"));
    for (QWidget* c : std::initializer_list<QWidget*>{w->Nit, w->NomTerc})
        QCOMPARE(static_cast<DBEdit*>(c)->dataSource(), w->DFactura);
    QCOMPARE(w->Vend->dataSource(), w->DFactura);
    QCOMPARE(w->Vence->dataSource(), w->DFactura);

    QCOMPARE(w->SpeedButton3->iconSize(), QSize(42, 33));
    QCOMPARE(w->SpeedButton2->iconSize(), QSize(46, 32));
    for (QToolButton* b : {w->SpeedButton3, w->SpeedButton2}) {
        QVERIFY(b->isEnabled());
        // Without a focus policy a click on a button leaves the focus in the field, so pressing a
        // button does not set off that field's exit handler.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(b->autoRaise());
    }

    // The busy panel is hidden, and drawn over what it covers once shown.
    QVERIFY(w->Panel5->isHidden());
    w->Panel5->show();
    // childAt() gives the topmost visible child at a point, so this holds only while the panel is
    // stacked above the bands it overlaps. It is shown first because hidden widgets are passed
    // over.
    QCOMPARE(w->childAt(w->Panel5->geometry().center()), w->Panel5);
    QCOMPARE(w->Panel5->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    QVERIFY(hasFocus(w->Servidor)); // where the focus starts
    QCOMPARE(w->IdFactura, 0);
}

void TfModFacturaTest::dataComponents()
{
    // One path of data: the provider reads from the query in the data module, the client dataset
    // takes its rows from the provider, and the source hands them to the controls.
    struct Chain {
        DataSetProvider* provider;
        SqlQuery* query;
        ClientDataSet* client;
        DataSource* source;
    };
    // The first chain has no source, as no DataSource is expected on CBorrar.
    const Chain chains[] = {{w->PBorrar, dm->QBorrar, w->CBorrar, nullptr},
                            {w->PFactura, dm->TFacturas, w->CFactura, w->DFactura},
                            {w->PVendedor, dm->TVendedores, w->CVendedor, w->DVendedor}};
    for (const Chain& c : chains) {
        // Client datasets find their provider by name among the window's own components.
        QCOMPARE(c.provider->parent(), w);
        QCOMPARE(c.client->parent(), w);
        QCOMPARE(c.client->providerName(), c.provider->objectName());
        QCOMPARE(c.provider->dataSet(), c.query);
        // Only PBorrar may be sent command text by its client; the other two must refuse it, so
        // the comparison demands false for them.
        QCOMPARE(c.provider->allowCommandText(), c.provider == w->PBorrar);
        // The window was opened without launch arguments, so no dataset has been opened yet.
        QVERIFY(!c.client->active());
        if (c.source) {
            QCOMPARE(c.source->parent(), w);
            QCOMPARE(c.source->dataSet(), c.client);
        }
    }
    // The object names must match the member names, since lookups by name depend on them.
    QCOMPARE(w->findChild<DataSource*>(QStringLiteral("DFactura")), w->DFactura);
    QCOMPARE(w->findChild<DataSource*>(QStringLiteral("DVendedor")), w->DVendedor);
}

// A sample of the 37 fields. The first and the last index pin down both ends of the order, and the
// rows between cover the field types along with required and optional columns. A size of 0 stands
// for a type that has no length of its own.
void TfModFacturaTest::invoiceFields_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("column");
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("format");
    // Goes with the amounts and not with every Numeric field: FACT_DTOPOR at 13 has no format,
    // FACT_DTOMONTO right after it has this one.
    const QString money = QStringLiteral("#,###.00");
    QTest::newRow("first") << 0 << "FACT_ID" << FieldType::Integer << 0 << true << QString();
    QTest::newRow("required text") << 3 << "TERC_NIT" << FieldType::String << 20 << true << QString();
    QTest::newRow("required date") << 6 << "FACT_FECHA" << FieldType::Date << 0 << true << QString();
    QTest::newRow("due date") << 8 << "FACT_VENCE" << FieldType::Date << 0 << false << QString();
    QTest::newRow("blob") << 9 << "FACT_OBS" << FieldType::Blob << 0 << false << QString();
    QTest::newRow("fixed required") << 10 << "FACT_IVAINC" << FieldType::FixedString << 1 << true << QString();
    QTest::newRow("rate") << 13 << "FACT_DTOPOR" << FieldType::Numeric << 0 << false << QString();
    QTest::newRow("amount") << 14 << "FACT_DTOMONTO" << FieldType::Numeric << 0 << false << money;
    QTest::newRow("customer") << 29 << "FACT_NOMCLIENTE" << FieldType::String << 60 << false << QString();
    QTest::newRow("fixed") << 34 << "FACT_TRANSMIT" << FieldType::FixedString << 1 << false << QString();
    QTest::newRow("total") << 35 << "FACT_TOTAL" << FieldType::Numeric << 0 << false << money;
    QTest::newRow("last") << 36 << "BODE_COD" << FieldType::String << 2 << false << QString();
}

void TfModFacturaTest::invoiceFields()
{
    QFETCH(int, index);
    QFETCH(QString, column);
    QFETCH(FieldType, type);
    QFETCH(int, size);
    QFETCH(bool, required);
    QFETCH(QString, format);
    // The fields are there although the dataset is closed, so names, types and formats can be
    // checked without a server.
    const auto& fields = w->CFactura->fields();
    // Checked before the element is taken, so the highest index in the table, 36, is known to
    // exist. The constant is a std::size_t because QCOMPARE wants the same type on both sides.
    QCOMPARE(fields.size(), std::size_t(37));
    const Field& f = *fields.at(index);
    QCOMPARE(f.fieldName(), column);
    QCOMPARE(f.name(), "CFactura" + column);
    QCOMPARE(f.dataType(), type);
    QCOMPARE(f.size(), size);
    QCOMPARE(f.required(), required);
    QCOMPARE(f.displayFormat(), format);
}

void TfModFacturaTest::keyWalksTheFocusCycle_data()
{
    QTest::addColumn<int>("key");
    // Qt gives the main Enter key and the one on the keypad different codes, so a handler that
    // knows only one of them would fail in one row.
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Tab") << int(Qt::Key_Tab);
}

void TfModFacturaTest::keyWalksTheFocusCycle()
{
    QFETCH(int, key);
    // Eleven entries for ten controls: Servidor is repeated at the end, so the last of the ten
    // steps checks that the walk wraps round from Vence.
    const QList<QWidget*> cycle = {w->Servidor, w->Tusua, w->TClave, w->Cia,  w->Pref,   w->Numero,
                                   w->Nit,      w->NomTerc, w->Vend,  w->Vence, w->Servidor};
    // A line edit emits returnPressed when Enter reaches it. No signal at the end of the walk
    // means that the key was taken for moving on and not handled by the field as well.
    QList<QSignalSpy*> ownReactions;
    for (QLineEdit* e : {w->Tusua, w->TClave, w->Cia, w->Pref, w->Numero, static_cast<QLineEdit*>(w->Nit)})
        ownReactions << new QSignalSpy(e, &QLineEdit::returnPressed);
    // Something to lose: if a key were to type into a field or replace its selection on the way,
    // the comparison at the end would show it.
    for (QLineEdit* e : {w->Tusua, w->Cia, w->Numero})
        e->setText(QStringLiteral("x"));

    focusOn(w->Servidor);
    for (qsizetype i = 0; i + 1 < cycle.size(); ++i) {
        // focused() is asked anew at each step because the key must go to the inner editor when
        // the current control is a composite one.
        QTest::keyClick(focused(), Qt::Key(key));
        QVERIFY2(hasFocus(cycle[i + 1]), qPrintable("after " + cycle[i]->objectName()));
    }

    for (QSignalSpy* spy : ownReactions)
        QCOMPARE(spy->count(), 0);
    qDeleteAll(ownReactions);
    for (QLineEdit* e : {w->Tusua, w->Cia, w->Numero})
        QCOMPARE(e->text(), QStringLiteral("x"));
}

void TfModFacturaTest::enterSkipsUnavailableControls_data()
{
    QTest::addColumn<QString>("unavailable");
    QTest::addColumn<bool>("hide"); // else disable
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("next");
    QTest::newRow("disabled") << "Tusua" << false << "Servidor" << "TClave";
    QTest::newRow("hidden") << "Nit" << true << "Numero" << "NomTerc";
    QTest::newRow("disabled composite") << "Vend" << false << "NomTerc" << "Vence";
    // After Vence comes Servidor, which is disabled here, so the walk has to wrap round and go one
    // further to Tusua.
    QTest::newRow("wrapping past one") << "Servidor" << false << "Vence" << "Tusua";
}

void TfModFacturaTest::enterSkipsUnavailableControls()
{
    QFETCH(QString, unavailable);
    QFETCH(bool, hide);
    QFETCH(QString, from);
    QFETCH(QString, next);
    // Done before the focus is placed: in the wrapping row Servidor holds the focus from the start
    // and loses it on being disabled, and focusOn() then puts it where the row wants it.
    if (hide)
        control(unavailable)->hide();
    else
        control(unavailable)->setEnabled(false);
    focusOn(control(from));
    QTest::keyClick(focused(), Qt::Key_Return);
    QVERIFY(hasFocus(control(next)));
}

// F2 saves only when pressed without a modifier and while the save button is enabled. Esc closes
// without regard to that button, but it too must come without a modifier. F3 stands for a key that
// does nothing.
void TfModFacturaTest::functionKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("saveEnabled");
    QTest::addColumn<int>("saves");
    QTest::addColumn<bool>("closes");
    const Qt::KeyboardModifiers none;
    QTest::newRow("F2") << int(Qt::Key_F2) << none << true << 1 << false;
    QTest::newRow("Shift+F2") << int(Qt::Key_F2) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << 0 << false;
    QTest::newRow("Ctrl+F2") << int(Qt::Key_F2) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 0 << false;
    QTest::newRow("Alt+F2") << int(Qt::Key_F2) << Qt::KeyboardModifiers(Qt::AltModifier) << true << 0 << false;
    QTest::newRow("F2, save button off") << int(Qt::Key_F2) << none << false << 0 << false;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << none << true << 0 << true;
    QTest::newRow("Esc, save button off") << int(Qt::Key_Escape) << none << false << 0 << true;
    QTest::newRow("Shift+Esc") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << 0 << false;
    QTest::newRow("Ctrl+Esc") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 0 << false;
    QTest::newRow("F3") << int(Qt::Key_F3) << none << true << 0 << false;
}

void TfModFacturaTest::functionKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, saveEnabled);
    QFETCH(int, saves);
    QFETCH(bool, closes);
    w->SpeedButton3->setEnabled(saveEnabled);
    // In a field that ignores the key, so that it also travels to the parents.
    focusOn(w->Tusua);
    KeyCounter counter(key);
    // The filter sits on the field alone, so presses that travel on to the parents are not
    // counted.
    w->Tusua->installEventFilter(&counter);

    QTest::keyClick(w->Tusua, Qt::Key(key), modifiers);

    QCOMPARE(w->saves, saves);
    // Closing hides the window but must not delete it: the test reads it here and cleanup()
    // deletes it.
    QCOMPARE(w->isVisible(), !closes);
    QCOMPARE(counter.presses, 1); // the key still reached the control
}

void TfModFacturaTest::saveButtonClick_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

void TfModFacturaTest::saveButtonClick()
{
    QFETCH(bool, enabled);
    w->SpeedButton3->setEnabled(enabled);
    // Sent to the button as a real click, so a disabled button swallows it and the handler is not
    // reached.
    QTest::mouseClick(w->SpeedButton3, Qt::LeftButton);
    QCOMPARE(w->saves, enabled ? 1 : 0);
}

// Four ways of leaving for each of the two fields that have an exit handler. Backwards the landing
// place is the control before it in the cycle, and a click goes to Tusua, which is next to neither
// field.
void TfModFacturaTest::exitHandlersRunWhenFocusMovesOn_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("lands");
    QTest::newRow("Cia, Enter") << "Cia" << "Enter" << "Pref";
    QTest::newRow("Cia, Tab") << "Cia" << "Tab" << "Pref";
    QTest::newRow("Cia, Shift+Tab") << "Cia" << "Backtab" << "TClave";
    QTest::newRow("Cia, click") << "Cia" << "click" << "Tusua";
    QTest::newRow("Numero, Enter") << "Numero" << "Enter" << "Nit";
    QTest::newRow("Numero, Tab") << "Numero" << "Tab" << "Nit";
    QTest::newRow("Numero, Shift+Tab") << "Numero" << "Backtab" << "Pref";
    QTest::newRow("Numero, click") << "Numero" << "click" << "Tusua";
}

void TfModFacturaTest::exitHandlersRunWhenFocusMovesOn()
{
    QFETCH(QString, field);
    QFETCH(QString, how);
    QFETCH(QString, lands);
    focusOn(control(field));

    // Three of the ways press a key in the field itself, while a click goes to the control it
    // should land on. Shift with Tab is sent as Key_Tab plus the modifier, which Qt treats as a
    // step backwards.
    if (how == "Enter")
        QTest::keyClick(focused(), Qt::Key_Return);
    else if (how == "Tab")
        QTest::keyClick(focused(), Qt::Key_Tab);
    else if (how == "Backtab")
        QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
    else
        QTest::mouseClick(control(lands), Qt::LeftButton);
    QVERIFY(hasFocus(control(lands)));
    // The handler runs from the loop, not inside the focus change.
    QCOMPARE(w->ciaExits + w->numeroExits, 0);
    // The queued handler runs here. One call is expected for the field that was left and none for
    // the other, so a handler queued twice would fail as well.
    QCoreApplication::processEvents();

    QCOMPARE(w->ciaExits, field == "Cia" ? 1 : 0);
    QCOMPARE(w->numeroExits, field == "Numero" ? 1 : 0);
}

void TfModFacturaTest::exitHandlersIgnoreLossOfActivation_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("modalBox"); // else another program's window
    QTest::newRow("Cia, modal box") << "Cia" << true;
    QTest::newRow("Cia, other window") << "Cia" << false;
    QTest::newRow("Numero, modal box") << "Numero" << true;
    QTest::newRow("Numero, other window") << "Numero" << false;
}

// Losing the active window also takes the focus from the field, but the operator has not moved on.
// When the window is active again the focus must be back in the same field and no exit handler may
// have run.
void TfModFacturaTest::exitHandlersIgnoreLossOfActivation()
{
    QFETCH(QString, field);
    QFETCH(bool, modalBox);
    focusOn(control(field));

    if (modalBox) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("modfactura"), QStringLiteral("Aviso"),
                        QMessageBox::Ok, w);
        // exec() does not return until the box closes, so the closing is arranged beforehand: the
        // timer fires inside the loop that exec() runs, waits until the box is active and accepts
        // it.
        QTimer::singleShot(0, &box, [&box] {
            QVERIFY(QTest::qWaitForWindowActive(&box));
            box.accept();
        });
        box.exec();
    } else {
        // A separate top-level window, which takes the activation as a window of another program
        // would. It goes away at the end of the block, and the main window is activated again
        // below.
        QLineEdit other;
        other.setFocus();
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(other.hasFocus());
    }
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // An exit call queued by mistake would still be waiting at this point. Without this line the
    // counters would read 0 even so.
    QCoreApplication::processEvents();

    QVERIFY(hasFocus(control(field)));
    QCOMPARE(w->ciaExits, 0);
    QCOMPARE(w->numeroExits, 0);
}

void TfModFacturaTest::exitHandlerErrorGoesToTheErrorBox()
{
    w->ciaExitFails = true;
    focusOn(w->Cia);
    QTest::keyClick(w->Cia, Qt::Key_Return);
    QCoreApplication::processEvents();

    // The handler throws the text without a full stop and the box shows it with one: the closing
    // letter sorts after ".", unlike the closing quote of the "dword" row in StartUpTest.
    QCOMPARE(presenter->errorBoxes, QStringList{"Conexión rechazada."});
    // The loop went on: the window is up and the operator carries on typing.
    QVERIFY(w->isVisible());
    // Enter has already moved the focus from Cia to Pref, so the letters are expected there. The
    // failed handler does not pull the focus back.
    QTest::keyClicks(focused(), QStringLiteral("FV"));
    QCOMPARE(w->Pref->text(), QStringLiteral("FV"));
}

// The last row asks for the size the window already has, so the layout must come out just as it
// was built.
void TfModFacturaTest::resizingKeepsTheAlignment_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("wider and taller") << QSize(800, 400);
    QTest::newRow("narrower") << QSize(400, 300);
    QTest::newRow("back to the design size") << QSize(573, 237);
}

void TfModFacturaTest::resizingKeepsTheAlignment()
{
    QFETCH(QSize, size);
    const QSize s = at(0, 0, size.width(), size.height()).size();
    w->resize(s);
    // A window system may carry out a resize later, so the size is polled until it arrives; the
    // geometry of the children is read only after that.
    QTRY_COMPARE(w->size(), s);

    const int bottom = at(0, 0, 0, 52).height();
    QCOMPARE(w->Panel2->geometry(), QRect(QPoint(0, 0), at(0, 0, size.width(), 21).size()));
    QCOMPARE(w->GroupBox1->geometry(), at(0, 21, size.width(), 76));
    QCOMPARE(w->Panel1->geometry(), QRect(0, s.height() - bottom, s.width(), bottom));
    // Panel4 takes what the other bands leave. For 800 by 400 at 96 dots per inch it runs from 97
    // to 347, and Panel1 begins at 348. QRect built from two corners includes both, hence the two
    // subtractions of 1.
    QCOMPARE(w->Panel4->geometry(), QRect(at(0, 97, 0, 0).topLeft(), QPoint(s.width() - 1, s.height() - bottom - 1)));
    // Controls keep their offsets from their parent's top-left corner.
    QCOMPARE(w->Cia->geometry(), at(344, 8, 45, 21));
    QCOMPARE(w->Vence->geometry(), at(348, 48, 121, 19));
    // At a width of 400 this button, which starts at 418, lies beyond the right edge of its panel.
    // It is neither moved nor shrunk to fit.
    QCOMPARE(w->SpeedButton2->geometry(), at(418, 1, 65, 50));
    QCOMPARE(w->Panel5->geometry(), at(64, 84, 337, 41));
}

void TfModFacturaTest::busyPanelTellsOfALongWait_data()
{
    using std::chrono::milliseconds;
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("waited"); // ms
    QTest::addColumn<bool>("serverWorking");
    QTest::addColumn<bool>("stoppable");
    // The text expected under the caption, empty when there is nothing to say yet.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("closeHeld"); // a request to close waits for the step
    const QString save = QStringLiteral("Actualizando factura. Espere un momento...");
    const QString lookup = QStringLiteral("Buscando la factura. Espere un momento...");
    const QString connecting = QStringLiteral("Conectando a la base de datos EMPRESA_LARGA ...");
    // Below one second nothing is shown, so a short step does not flash a line at the operator.
    QTest::newRow("within a moment") << save << 999 << false << true << QString() << false;
    // The seconds are cut off, not rounded: 6400 ms reads as 6 s. Until the server is known to be
    // working the text speaks of waiting for it and offers no Esc, although a save could be
    // stopped.
    QTest::newRow("the server not asked yet") << save << 6400 << false << true
                                              << QStringLiteral("Esperando respuesta del servidor (6 s)...") << false;
    QTest::newRow("a save on a working server") << save << 12000 << true << true
                                                << QStringLiteral("El servidor sigue trabajando (12 s). Esc: dejar de esperar.") << false;
    // Long waits stay in seconds: 3599000 ms is written as 3599 s and not turned into minutes.
    QTest::newRow("a long save") << save << 3599000 << true << true
                                 << QStringLiteral("El servidor sigue trabajando (3599 s). Esc: dejar de esperar.") << false;
    // The save's own steps outside its unit of work (the trigger's switches,
    // the commit) are not given up: the line does not offer it.
    QTest::newRow("a save's trigger step on a working server") << save << 12000 << true << true
                                                               << QStringLiteral("El servidor sigue trabajando (12 s).") << false;
    // Esc does not give up a lookup or a connection: the line does not offer it.
    QTest::newRow("a lookup on a working server") << lookup << 2000 << true << false
                                                  << QStringLiteral("El servidor sigue trabajando (2 s).") << false;
    QTest::newRow("a connection") << connecting << 1000 << false << false
                                  << QStringLiteral("Esperando respuesta del servidor (1 s)...") << false;
    // A close that came during the wait: the panel says when it is served.
    QTest::newRow("a save, a close held")
        << save << 12000 << true << true
        << QStringLiteral("El servidor sigue trabajando (12 s). Esc: dejar de esperar.\n"
                          "El programa se cerrará cuando termine la grabación.")
        << true;
    // The notice about closing does not wait for the first second. With no line about the wait
    // before it, it must not begin with a line break.
    QTest::newRow("a save within a moment, a close held")
        << save << 300 << false << true << QStringLiteral("El programa se cerrará cuando termine la grabación.") << true;
    // What is awaited depends on whether the step can be stopped: a save closes once the saving
    // ends, a lookup once the server answers.
    QTest::newRow("a lookup, a close held")
        << lookup << 2000 << false << false
        << QStringLiteral("Esperando respuesta del servidor (2 s)...\nEl programa se cerrará cuando el servidor responda.")
        << true;
}

// The line under the caption, and a panel that holds both readably within
// the window, at every scale the layout is checked at; the panel's own
// place comes back once the step ends.
void TfModFacturaTest::busyPanelTellsOfALongWait()
{
    QFETCH(QString, caption);
    QFETCH(int, waited);
    QFETCH(bool, serverWorking);
    QFETCH(bool, stoppable);
    QFETCH(QString, line);
    QFETCH(bool, closeHeld);
    // The table has no column for this, so the row's tag decides. In the trigger step row the step
    // counts as stoppable while the progress lies outside the unit of work, and the offer of Esc
    // must then go.
    const bool inTheUnit = stoppable && !QByteArray(QTest::currentDataTag()).contains("trigger step");
    const WaitProgress progress{std::chrono::milliseconds(waited), serverWorking, inTheUnit};
    QCOMPARE(BusyPanel::waitLines(progress, stoppable, closeHeld), line);

    // The design place, taken before the panel grows. It is the measure for the size and the
    // centre below and for the return at the end.
    const QRect place = w->Panel5->geometry();
    {
        // The panel is busy for as long as this object lives: building it shows the caption at
        // once, and leaving the block hides the panel and puts its geometry back.
        BusyPanel busy(dm->waits(), *w->Panel5, caption, BusyPanel::Shown::AtOnce, stoppable);
        QCOMPARE(w->Panel5->caption(), caption);
        busy.show(line);
        // A line break joins the two parts only when there is a second one; otherwise the caption
        // would be drawn above an empty line.
        const QString text = line.isEmpty() ? caption : caption + QLatin1Char('\n') + line;
        QCOMPARE(w->Panel5->caption(), text);
        QVERIFY(w->Panel5->isVisible());
        const QRect panel = w->Panel5->geometry();
        QVERIFY2(w->rect().contains(panel), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height())));
        // The panel may grow to hold a longer text but does not fall below its design size. It
        // grows about its own centre, where one pixel is allowed because center() works in whole
        // pixels.
        QVERIFY(panel.width() >= place.width() && panel.height() >= place.height());
        QVERIFY(qAbs(panel.center().x() - place.center().x()) <= 1 && qAbs(panel.center().y() - place.center().y()) <= 1);
        // Inside both bevels, with the room text may take beyond what Qt
        // measured at another scale.
        const QRect inner = w->Panel5->rect().adjusted(2, 2, -2, -2);
        const QFontMetrics metrics(w->Panel5->font());
        const QRect drawn = metrics.boundingRect(inner, Qt::AlignCenter, text);
        QVERIFY2(inner.adjusted(2, 1, -2, -1).contains(drawn),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(drawn.width()).arg(drawn.height()).arg(inner.width()).arg(inner.height())));
        QVERIFY(w->childAt(panel.center()) == w->Panel5);
    }
    QVERIFY(w->Panel5->isHidden());
    QCOMPARE(w->Panel5->geometry(), place);
}

void TfModFacturaTest::labelsStandClearOfTheirFields_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("rowMate");    // the label across the row
    QTest::addColumn<QString>("columnMate"); // the label heading its column
    // A label at the head of its column is its own column mate, so that comparison passes
    // trivially for it. Label7 has no label across its row and leaves the row mate empty.
    QTest::newRow("Servidor") << "Label5" << "Servidor" << "Label6" << "Label5";
    QTest::newRow("Usuario") << "Label8" << "Tusua" << "Label4" << "Label5";
    QTest::newRow("Clave") << "Label9" << "TClave" << "Label3" << "Label5";
    QTest::newRow("Compañía") << "Label6" << "Cia" << "Label5" << "Label6";
    QTest::newRow("Prefijo") << "Label4" << "Pref" << "Label8" << "Label6";
    QTest::newRow("Número") << "Label3" << "Numero" << "Label9" << "Label6";
    QTest::newRow("Cliente") << "Label7" << "Nit" << "" << "Label7";
    QTest::newRow("Vendedor") << "Label1" << "Vend" << "Label10" << "Label7";
    QTest::newRow("Vence") << "Label10" << "Vence" << "Label1" << "Label10";
}

// Run at the scales the build's tests give in QT_SCALE_FACTOR (1, 1.5, 2).
void TfModFacturaTest::labelsStandClearOfTheirFields()
{
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(QString, rowMate);
    QFETCH(QString, columnMate);
    // Makes sure that the scale asked for really took effect; otherwise a run at 1.5 or 2 could
    // pass while measuring the plain layout.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(w->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    // Labels and fields sit in different parents, so their rectangles are brought to window
    // coordinates before they are compared.
    const auto inWindow = [this](const QWidget* c) { return QRect(c->mapTo(w, QPoint(0, 0)), c->size()); };
    auto* l = qobject_cast<QLabel*>(control(label));
    QVERIFY(l);
    const QRect lr = inWindow(l);
    const QRect fr = inWindow(control(field));
    QVERIFY(l->width() >= l->sizeHint().width());

    // Clear of its field by a few pixels, as text may be drawn a little
    // wider than measured; clear of every other label and field by one.
    const int gap = fr.left() - (lr.right() + 1);
    QVERIFY2(gap >= at(0, 0, 3, 0).width(), qPrintable(QStringLiteral("%1 px before %2").arg(gap).arg(field)));
    QList<QWidget*> others(w->focusCycle().begin(), w->focusCycle().end());
    for (QLabel* other : w->findChildren<QLabel*>())
        others << other;
    for (const QWidget* other : others) {
        // The label's rectangle grows by one pixel on each side, so a neighbour that merely
        // touches it already counts as an overlap. The label is in the list itself and must be
        // passed over.
        if (other != l)
            QVERIFY2(!lr.adjusted(-1, -1, 1, 1).intersects(inWindow(other)), qPrintable(other->objectName()));
    }

    // Centred on its field's row, level with the label across it, in line
    // with the label heading its column.
    QVERIFY2(qAbs((lr.top() + lr.bottom()) - (fr.top() + fr.bottom())) <= 1,
             qPrintable(QStringLiteral("label %1-%2, field %3-%4").arg(lr.top()).arg(lr.bottom()).arg(fr.top()).arg(fr.bottom())));
    if (!rowMate.isEmpty())
        QCOMPARE(inWindow(control(rowMate)).top(), lr.top());
    QCOMPARE(inWindow(control(columnMate)).left(), lr.left());
}

// The expected names are the captions without their colon and blanks: "Servidor : " is read as
// "Servidor". NomTerc has no label of its own, so its name cannot come from a caption, and the
// relation is not checked for it.
void TfModFacturaTest::fieldsAsAssistiveTechnologyReadsThem_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("label"); // the label that names it, if any
    const int edit = QAccessible::EditableText;
    const int combo = QAccessible::ComboBox;
    QTest::newRow("Servidor") << "Servidor" << "Servidor" << combo << "Label5";
    QTest::newRow("Tusua") << "Tusua" << "Usuario" << edit << "Label8";
    QTest::newRow("TClave") << "TClave" << "Clave" << edit << "Label9";
    QTest::newRow("Cia") << "Cia" << "Compañía" << edit << "Label6";
    QTest::newRow("Pref") << "Pref" << "Prefijo" << edit << "Label4";
    QTest::newRow("Numero") << "Numero" << "Número" << edit << "Label3";
    QTest::newRow("Nit") << "Nit" << "Cliente" << edit << "Label7";
    QTest::newRow("NomTerc") << "NomTerc" << "Nombre del cliente" << edit << "";
    // Vend and the date field Vence are both announced as combo boxes, though an editor inside
    // takes the keys.
    QTest::newRow("Vend") << "Vend" << "Vendedor" << combo << "Label1";
    QTest::newRow("Vence") << "Vence" << "Vence" << combo << "Label10";
}

void TfModFacturaTest::fieldsAsAssistiveTechnologyReadsThem()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, label);
    QWidget* c = control(field);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(int(iface->role()), role);
    if (!label.isEmpty()) {
        bool labelled = false;
        // The relations come as pairs of an interface and its kind. One that leads to the expected
        // label is enough; others do not disturb the result.
        for (const auto& [other, relation] : iface->relations(QAccessible::Label))
            labelled = labelled || other->object() == control(label);
        QVERIFY(labelled);
    }
    // What the reader announces on the focus: the part that takes it.
    QWidget* taker = c;
    // A composite control hands its focus on to an inner widget, possibly through several steps,
    // so the chain is followed to its end.
    while (taker->focusProxy())
        taker = taker->focusProxy();
    focusOn(c);
    QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(taker);
    QVERIFY(focused->state().focused);
    QCOMPARE(focused->text(QAccessible::Name), name);
    // A control that takes the focus itself keeps the role from the table. An inner editor reports
    // as editable text, but it must carry the same name as the control around it.
    QCOMPARE(int(focused->role()), taker == c ? role : int(QAccessible::EditableText));

    // The password is never read out.
    w->TClave->setText(QStringLiteral("secreto"));
    QVERIFY(!QAccessible::queryAccessibleInterface(w->TClave)->text(QAccessible::Value).contains(QStringLiteral("secreto")));
}

void TfModFacturaTest::buttonsAndBusyPanelAsAssistiveTechnologyReadsThem()
{
    const struct {
        QToolButton* button;
        const char* name;
        const char* key;
    } buttons[] = {{w->SpeedButton3, "Grabar", "F2"}, {w->SpeedButton2, "Cancelar", "Esc"}};
    // The caption on the button, such as "F2: Grabar", is split for the reader: the action becomes
    // the name and the key the description.
    for (const auto& b : buttons) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b.button);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(b.name));
        QCOMPARE(iface->text(QAccessible::Description), QString::fromUtf8(b.key));
    }

    // The busy panel's text is read out as it shows. Events travel only
    // through a live accessibility bridge: AT-SPI under X, where
    // modfactura.TfModFacturaTest.atspi runs this.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("no accessibility bridge offscreen");
    // The bridge comes up on its own time after the program starts, so it gets up to ten seconds
    // before the test fails.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    heard.clear();
    // The handler that was there is replaced, not chained, so events go to hear() alone while the
    // test listens. The guard puts the former one back, also when a check below returns early.
    const QAccessible::UpdateHandler platform = QAccessible::installUpdateHandler(hear);
    const auto restore = qScopeGuard([&] { QAccessible::installUpdateHandler(platform); });
    const QString caption = QStringLiteral("Conectando a la base de datos EMP ...");
    w->Panel5->setCaption(caption);
    QVERIFY(heard.empty() || heard.back().type != QAccessible::Alert); // not while hidden
    w->Panel5->show();
    // Searched right after show() without running the event loop, so the alert has to be raised as
    // part of showing the panel. Other events may stand before or after it in the list.
    const auto alert = std::find_if(heard.begin(), heard.end(), [this](const Heard& h) {
        return h.object == w->Panel5 && h.type == QAccessible::Alert;
    });
    QVERIFY2(alert != heard.end(), "the panel was not announced");
    // The name was stored when the alert came in, so the caption must already have been in place
    // at that moment.
    QCOMPARE(alert->name, caption);
}

int main(int argc, char** argv)
{
    // Built before the test object and alive until qExec() returns, because init() reaches it
    // through Application::instance().
    Application app(argc, argv);
    TfModFacturaTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TfModFacturaTest.moc"
