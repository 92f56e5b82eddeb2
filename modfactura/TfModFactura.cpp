#include "TfModFactura.h"

#include "BusyPanel.h"
#include "FlatEdit.h"
#include "GroupBox.h"
#include "Panel.h"
#include "Pictures.h"
#include "WindowLookup.h"
#include "WindowSave.h"

#include <ClientDataSet.h>
#include <CompanyConnection.h>
#include <DataSetProvider.h>
#include <DataSource.h>
#include <DBDateEdit.h>
#include <DBEdit.h>
#include <DBLookupComboBox.h>
#include <DropDownEdit.h>
#include <Field.h>
#include <Tfdm.h>
#include <Waits.h>

#include <Dialogs.h>
#include <InstallationDirectory.h>
#include <InvalidInput.h>
#include <LaunchArguments.h>
#include <Registry.h>
#include <ServerListFile.h>
#include <SqlConnection.h>
#include <Texts.h>
#include <WaitGate.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

namespace {

// The window's creation handler runs through the application's dispatch, so
// that an error in it is shown in the standard error box and the window
// still gets built.
QEvent::Type createEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// The first of the faces installed, at the given size; the layout was drawn
// for Windows faces that a workstation without them replaces by the closest.
QFont closestFont(const QStringList& families, int pointSize)
{
    QFont font;
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPointSize(pointSize);
    return font;
}

QFont windowFont(int pointSize)
{
    return closestFont({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                        QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                        QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")},
                       pointSize);
}

QFont narrowFont()
{
    return closestFont({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                        QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("DejaVu Sans Condensed")},
                       8);
}

struct InvoiceColumn {
    const char* column;
    FieldType type;
    int size;
    bool required;
    bool moneyFormat;
    Field* TfModFactura::*member;
};

constexpr FieldType I = FieldType::Integer;
constexpr FieldType S = FieldType::String;
constexpr FieldType F = FieldType::FixedString;
constexpr FieldType D = FieldType::Date;
constexpr FieldType N = FieldType::Numeric;
constexpr FieldType B = FieldType::Blob;

// The columns of FACTURAS, in the order the invoice row carries them.
const InvoiceColumn kInvoiceFields[] = {
    {"FACT_ID", I, 0, true, false, &TfModFactura::CFacturaFACT_ID},
    {"PTVT_ID", I, 0, true, false, &TfModFactura::CFacturaPTVT_ID},
    {"VEND_COD", I, 0, true, false, &TfModFactura::CFacturaVEND_COD},
    {"TERC_NIT", S, 20, true, false, &TfModFactura::CFacturaTERC_NIT},
    {"AUTO_NUMERO", S, 20, false, false, &TfModFactura::CFacturaAUTO_NUMERO},
    {"FACT_NUMERO", S, 6, true, false, &TfModFactura::CFacturaFACT_NUMERO},
    {"FACT_FECHA", D, 0, true, false, &TfModFactura::CFacturaFACT_FECHA},
    {"FACT_DESPACHO", S, 255, false, false, &TfModFactura::CFacturaFACT_DESPACHO},
    {"FACT_VENCE", D, 0, false, false, &TfModFactura::CFacturaFACT_VENCE},
    {"FACT_OBS", B, 0, false, false, &TfModFactura::CFacturaFACT_OBS},
    {"FACT_IVAINC", F, 1, true, false, &TfModFactura::CFacturaFACT_IVAINC},
    {"FACT_COMIPORC", N, 0, false, false, &TfModFactura::CFacturaFACT_COMIPORC},
    {"FACT_COMIMONTO", N, 0, false, false, &TfModFactura::CFacturaFACT_COMIMONTO},
    {"FACT_DTOPOR", N, 0, false, false, &TfModFactura::CFacturaFACT_DTOPOR},
    {"FACT_DTOMONTO", N, 0, false, true, &TfModFactura::CFacturaFACT_DTOMONTO},
    {"FACT_ADICIONAL", N, 0, false, true, &TfModFactura::CFacturaFACT_ADICIONAL},
    {"FACT_IVAMONTO", N, 0, false, true, &TfModFactura::CFacturaFACT_IVAMONTO},
    {"FACT_RTFTEPOR", N, 0, false, false, &TfModFactura::CFacturaFACT_RTFTEPOR},
    {"FACT_RTFTEMONTO", N, 0, false, true, &TfModFactura::CFacturaFACT_RTFTEMONTO},
    {"FACT_RTIVAPOR", N, 0, false, false, &TfModFactura::CFacturaFACT_RTIVAPOR},
    {"FACT_RTIVAMONTO", N, 0, false, true, &TfModFactura::CFacturaFACT_RTIVAMONTO},
    {"FACT_RTICAPOR", N, 0, false, false, &TfModFactura::CFacturaFACT_RTICAPOR},
    {"FACT_RTICAMONTO", N, 0, false, true, &TfModFactura::CFacturaFACT_RTICAMONTO},
    {"FACT_EXTRA", N, 0, false, true, &TfModFactura::CFacturaFACT_EXTRA},
    {"FACT_DTOFPOR", N, 0, false, false, &TfModFactura::CFacturaFACT_DTOFPOR},
    {"FACT_DTOFMONTO", N, 0, false, true, &TfModFactura::CFacturaFACT_DTOFMONTO},
    {"FACT_DTOFFECHA", D, 0, false, false, &TfModFactura::CFacturaFACT_DTOFFECHA},
    {"PREF_PRE", S, 4, false, false, &TfModFactura::CFacturaPREF_PRE},
    {"FACT_TRANSP", S, 60, false, false, &TfModFactura::CFacturaFACT_TRANSP},
    {"FACT_NOMCLIENTE", S, 60, false, false, &TfModFactura::CFacturaFACT_NOMCLIENTE},
    {"FACT_COTIZACI", S, 30, false, false, &TfModFactura::CFacturaFACT_COTIZACI},
    {"FACT_PEDIDO", S, 30, false, false, &TfModFactura::CFacturaFACT_PEDIDO},
    {"FACT_REMISION", S, 30, false, false, &TfModFactura::CFacturaFACT_REMISION},
    {"FACT_ANULADO", F, 1, false, false, &TfModFactura::CFacturaFACT_ANULADO},
    {"FACT_TRANSMIT", F, 1, false, false, &TfModFactura::CFacturaFACT_TRANSMIT},
    {"FACT_TOTAL", N, 0, false, true, &TfModFactura::CFacturaFACT_TOTAL},
    {"BODE_COD", S, 2, false, false, &TfModFactura::CFacturaBODE_COD},
};

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

} // namespace

TfModFactura::TfModFactura(Tfdm& dataModule, const LaunchArguments& launchArguments, QWidget* parent)
    : QWidget(parent), fdm(dataModule), launchArguments_(launchArguments)
{
    setObjectName(QStringLiteral("fModFactura"));
    scale_ = logicalDpiY() / 96.0;

    setWindowTitle(QStringLiteral("Cambio de vencimiento/vendedor factura"));
    setFont(windowFont(8));

    createDataComponents();
    createControls();
    wireEvents();

    resize(scaled(573), scaled(237));
    if (QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());
    // Where the focus starts when the window is first activated.
    Servidor->setFocus(Qt::OtherFocusReason);

    QEvent created(createEventType());
    QCoreApplication::sendEvent(this, &created);
}

TfModFactura::~TfModFactura()
{
    // Focus moves while the controls go; nothing of this class may react.
    disconnect(qApp, nullptr, this, nullptr);
    qApp->removeEventFilter(this);
    // The bound controls go before the datasets they show.
    delete Panel5;
    delete Panel1;
    delete Panel4;
    delete GroupBox1;
    delete Panel2;
    CFactura->close();
    CVendedor->close();
    CBorrar->close();
}

int TfModFactura::scaled(int pixels) const
{
    return qRound(pixels * scale_);
}

void TfModFactura::createDataComponents()
{
    PBorrar = named(new DataSetProvider(this), "PBorrar");
    PBorrar->setDataSet(fdm.QBorrar);
    PBorrar->setAllowCommandText(true);
    CBorrar = named(new ClientDataSet(this), "CBorrar");
    CBorrar->setProviderName(QStringLiteral("PBorrar"));

    PFactura = named(new DataSetProvider(this), "PFactura");
    PFactura->setDataSet(fdm.TFacturas);
    CFactura = named(new ClientDataSet(this), "CFactura");
    CFactura->setProviderName(QStringLiteral("PFactura"));
    declareInvoiceFields();
    DFactura = named(new DataSource(this), "DFactura");
    DFactura->setDataSet(CFactura);

    PVendedor = named(new DataSetProvider(this), "PVendedor");
    PVendedor->setDataSet(fdm.TVendedores);
    CVendedor = named(new ClientDataSet(this), "CVendedor");
    CVendedor->setProviderName(QStringLiteral("PVendedor"));
    DVendedor = named(new DataSource(this), "DVendedor");
    DVendedor->setDataSet(CVendedor);

    save_ = std::make_unique<WindowSave>(*fdm.Valmora, *CFactura, *CBorrar);
    lookup_ = std::make_unique<WindowLookup>(*fdm.Valmora, *CBorrar, *CFactura, IdFactura,
                                             [this] { reabrirConexion(); });
}

void TfModFactura::declareInvoiceFields()
{
    for (const InvoiceColumn& column : kInvoiceFields) {
        const QString name = QLatin1String(column.column);
        Field& field = CFactura->addField(name, column.type, column.size, column.required);
        field.setName(QStringLiteral("CFactura") + name);
        if (column.moneyFormat)
            field.setDisplayFormat(QStringLiteral("#,###.00"));
        this->*column.member = &field;
    }
    // The two values the operator changes are written in their own kinds.
    CFacturaVEND_COD->setTypeFixed(true);
    CFacturaFACT_VENCE->setTypeFixed(true);
}

void TfModFactura::createControls()
{
    const auto place = [this](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(scaled(left), scaled(top), scaled(width), scaled(height));
    };
    // Labels size themselves to their caption.
    const auto label = [this](QWidget* parent, const char* name, const QString& caption, int left, int top) {
        auto* l = named(new QLabel(caption, parent), name);
        l->move(scaled(left), scaled(top));
        l->adjustSize();
        return l;
    };
    const auto edit = [&](QWidget* parent, const char* name, int left, int top, int width) {
        auto* e = named(new FlatEdit(parent), name);
        place(e, left, top, width, 21);
        return e;
    };
    const auto dbEdit = [&](QWidget* parent, const char* name, const char* field, int left, int top, int width) {
        auto* e = named(new DBEdit(parent), name);
        place(e, left, top, width, 21);
        e->setFlat(true);
        e->setReadOnly(true);
        e->setDataSource(DFactura);
        e->setDataField(QLatin1String(field));
        return e;
    };
    // A button is read out by what it does, its key in the description.
    const auto button = [&](const char* name, const QString& caption, const QString& action, const QString& key,
                            const QPixmap& glyph, int left) {
        auto* b = named(new QToolButton(Panel1), name);
        b->setAccessibleName(action);
        b->setAccessibleDescription(key);
        place(b, left, 1, 65, 50);
        b->setText(caption);
        b->setIcon(QIcon(glyph));
        b->setIconSize(glyph.size());
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFont(narrowFont());
        return b;
    };

    Panel2 = named(new Panel(this), "Panel2");
    Label2 = named(new QLabel(QStringLiteral("Este programa permite modificar el vencimiento o vendedor de una "
                                             "factura de venta previamente grabada."),
                              Panel2),
                   "Label2");
    place(Label2, 16, 1, 553, 19);
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    GroupBox1 = named(new GroupBox(QStringLiteral("Origen:"), this), "GroupBox1");
    Label5 = label(GroupBox1, "Label5", QStringLiteral("Servidor : "), 16, 16);
    Label8 = label(GroupBox1, "Label8", QStringLiteral("Usuario : "), 16, 38);
    Label9 = label(GroupBox1, "Label9", QStringLiteral("Clave : "), 17, 60);
    Label6 = label(GroupBox1, "Label6", QStringLiteral("Compañía:"), 289, 16);
    Label4 = label(GroupBox1, "Label4", QStringLiteral("Prefijo:"), 288, 39);
    Label3 = label(GroupBox1, "Label3", QStringLiteral("Número:"), 288, 60);
    Servidor = named(new QComboBox(GroupBox1), "Servidor");
    place(Servidor, 76, 8, 120, 21);
    Servidor->setEditable(false);
    Servidor->addItem(QStringLiteral("c:\\valmora"));
    Servidor->setCurrentIndex(0);
    Tusua = edit(GroupBox1, "Tusua", 76, 30, 97);
    TClave = edit(GroupBox1, "TClave", 76, 52, 97);
    TClave->setEchoMode(QLineEdit::Password);
    // "*" whatever the style's own mask character.
    TClave->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    Cia = edit(GroupBox1, "Cia", 344, 8, 45);
    Pref = edit(GroupBox1, "Pref", 344, 30, 45);
    Numero = edit(GroupBox1, "Numero", 344, 52, 73);

    Panel4 = named(new Panel(this), "Panel4");
    Label7 = label(Panel4, "Label7", QStringLiteral("Cliente:"), 16, 32);
    Label1 = label(Panel4, "Label1", QStringLiteral("Vendedor:"), 16, 54);
    Label10 = label(Panel4, "Label10", QStringLiteral("Vence:"), 308, 54);
    Nit = dbEdit(Panel4, "Nit", "TERC_NIT", 72, 24, 87);
    NomTerc = dbEdit(Panel4, "NomTerc", "FACT_NOMCLIENTE", 160, 24, 305);
    Vend = named(new DBLookupComboBox(Panel4), "Vend");
    place(Vend, 72, 48, 180, 19);
    Vend->setDataSource(DFactura);
    Vend->setDataField(QStringLiteral("VEND_COD"));
    Vend->setListSource(DVendedor);
    Vend->setKeyField(QStringLiteral("VEND_COD"));
    Vend->setListField(QStringLiteral("VEND_NOMBRE;VEND_COD"));
    Vend->setDropDownAutoDrop(true);
    Vend->setDropDownSizable(true);
    Vend->setDropDownWidth(200);
    Vend->setFlat(true);
    Vence = named(new DBDateEdit(Panel4), "Vence");
    place(Vence, 348, 48, 121, 19);
    Vence->setDataSource(DFactura);
    Vence->setDataField(QStringLiteral("FACT_VENCE"));
    Vence->setFlat(true);

    // Each label names its field, also to assistive technology, and stands
    // centred on the field's row. A column's labels share their left edge
    // and end a few pixels before the fields: at another scale the text may
    // be drawn a little wider than it was measured.
    const auto labelColumn = [this](std::initializer_list<std::pair<QLabel*, QWidget*>> rows) {
        int left = std::numeric_limits<int>::max();
        for (const auto& [l, field] : rows)
            left = std::min({left, l->x(), field->x() - scaled(4) - l->width()});
        for (const auto& [l, field] : rows) {
            l->move(left, field->y() + (field->height() - l->height()) / 2);
            l->setBuddy(field);
            const QString name = l->text().remove(QLatin1Char(':')).trimmed();
            field->setAccessibleName(name);
            // The composite boxes take the focus in an inner editor, the
            // part a screen reader announces.
            if (auto* box = qobject_cast<DropDownEdit*>(field))
                box->editor()->setAccessibleName(name);
        }
    };
    labelColumn({{Label5, Servidor}, {Label8, Tusua}, {Label9, TClave}});
    labelColumn({{Label6, Cia}, {Label4, Pref}, {Label3, Numero}});
    labelColumn({{Label7, Nit}, {Label1, Vend}});
    labelColumn({{Label10, Vence}});
    // "Cliente:" stands before the tax id; the name beside it has no label.
    Nit->setAccessibleDescription(QStringLiteral("NIT"));
    NomTerc->setAccessibleName(QStringLiteral("Nombre del cliente"));

    Panel1 = named(new Panel(this), "Panel1");
    SpeedButton3 = button("SpeedButton3", QStringLiteral("F2: Grabar"), QStringLiteral("Grabar"), QStringLiteral("F2"),
                          Pictures::saveGlyph(), 96);
    SpeedButton2 = button("SpeedButton2", QStringLiteral("Esc: Cancelar"), QStringLiteral("Cancelar"),
                          QStringLiteral("Esc"), Pictures::cancelGlyph(), 418);
    // Between the buttons, empty until the program has something to say of
    // its own.
    Estado = named(new QLabel(Panel1), "Estado");
    place(Estado, 166, 1, 247, 50);
    Estado->setWordWrap(true);
    Estado->setAlignment(Qt::AlignCenter);
    Estado->setAccessibleName(QStringLiteral("Estado"));

    // The busy panel lies over the group box and the invoice panel.
    Panel5 = named(new Panel(this), "Panel5");
    place(Panel5, 64, 84, 337, 41);
    Panel5->setInnerBevelLowered(true);
    Panel5->setCaption(QStringLiteral("Actualizando información. espere un momento..."));
    Panel5->setFont(windowFont(10));
    QPalette navy = Panel5->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Panel5->setPalette(navy);
    Panel5->hide();
    Panel5->raise();

    focusCycle_ = {Servidor, Tusua, TClave, Cia, Pref, Numero, Nit, NomTerc, Vend, Vence};
    for (std::size_t i = 0; i + 1 < focusCycle_.size(); ++i)
        setTabOrder(focusCycle_[i], focusCycle_[i + 1]);
}

void TfModFactura::wireEvents()
{
    // Key preview: the application sees every key before the control it
    // goes to, which the window itself would not.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &TfModFactura::onFocusChanged);
    connect(Pref, &QLineEdit::textChanged, this, &TfModFactura::numeroEditado);
    connect(Numero, &QLineEdit::textChanged, this, &TfModFactura::numeroEditado);
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { grabar(SpeedButton3); });
    connect(SpeedButton2, &QToolButton::clicked, this,
            [this] { Dialogs::showingErrors([this] { SpeedButton2Click(SpeedButton2); }); });
    // A timer: postponed while a call waits, as the program's own work is.
    reintento_ = new QTimer(this);
    reintento_->setSingleShot(true);
    connect(reintento_, &QTimer::timeout, this, &TfModFactura::reintentar);
}

void TfModFactura::alignContainers()
{
    const int w = width();
    const int top = scaled(21);
    const int groupHeight = scaled(76);
    const int bottomHeight = scaled(52);
    Panel2->setGeometry(0, 0, w, top);
    GroupBox1->setGeometry(0, top, w, groupHeight);
    const int clientTop = top + groupHeight;
    const int bottomTop = std::max(clientTop, height() - bottomHeight);
    Panel1->setGeometry(0, bottomTop, w, bottomHeight);
    Panel4->setGeometry(0, clientTop, w, bottomTop - clientTop);
}

void TfModFactura::resizeEvent(QResizeEvent* event)
{
    alignContainers();
    QWidget::resizeEvent(event);
}

bool TfModFactura::event(QEvent* event)
{
    if (event->type() == createEventType()) {
        Dialogs::showingErrors([this] { FormCreate(this); });
        return true;
    }
    return QWidget::event(event);
}

void TfModFactura::closeEvent(QCloseEvent* event)
{
    if (pasos_ > 0) {
        // A step under way (a save, a lookup, a connection, with the boxes
        // it shows) ends first: the window closes after it.
        cerrarAlTerminar_ = true;
        event->ignore();
        return;
    }
    // The window always agrees to close; it is destroyed after the loop ends.
    Dialogs::showingErrors([this] { FormClose(this); });
    event->accept();
}

void TfModFactura::ejecutarPaso(const std::function<void()>& paso)
{
    ++pasos_;
    // What the status line said belongs to before this step.
    Estado->clear();
    // The step's error is shown within it, so that a close that waits for
    // the step waits for its box too.
    Dialogs::showingErrors(paso);
    if (--pasos_ > 0)
        return;
    // A debt the step left (a save whose S3 could not run), or one still
    // owed on the company it connected to, is tried again later.
    programarReintento();
    if (cerrarAlTerminar_) {
        cerrarAlTerminar_ = false;
        close();
    }
}

void TfModFactura::programarReintento()
{
    if (!save_->owesHere()) {
        reintento_->stop();
        esperaReintento_ = kFirstRetry;
        return;
    }
    if (!reintento_->isActive())
        reintento_->start(esperaReintento_);
}

void TfModFactura::reintentar()
{
    // Never in the middle of a step (a box of one may be up): its end
    // arms the attempt again.
    if (pasos_ > 0)
        return;
    // Nor while the operator types or clicks: the attempt's wait would
    // hold the keys back until it ends.
    const std::chrono::milliseconds atWork = kOperatorAtWork;
    if (ultimaEntrada_.isValid() && ultimaEntrada_.elapsed() < atWork.count()) {
        reintento_->start(atWork - std::chrono::milliseconds(ultimaEntrada_.elapsed()));
        return;
    }
    esperaReintento_ = std::min(esperaReintento_ * 2, kLongestRetry);
    QString linea;
    ejecutarPaso([this, &linea] {
        // No box, and the panel only once a call of it has waited a moment.
        const BusyPanel busy(fdm.waits(), *Panel5, Texts::retryUnderWay(), BusyPanel::Shown::AfterAMoment);
        linea = save_->retry();
    });
    if (!linea.isEmpty())
        Estado->setText(linea);
}

bool TfModFactura::eventFilter(QObject* watched, QEvent* event)
{
    // While a call waits, the wait gate lets none of the operator's input
    // reach this filter.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)
        ultimaEntrada_.start();
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    // A key whose handling failed goes no further than its error.
    bool filtered = false;
    if (Dialogs::showingErrors([&] { filtered = previewKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)); }))
        return true;
    return filtered;
}

bool TfModFactura::previewKey(QWidget* target, const QKeyEvent* key)
{
    if (target->window() != this) {
        // An open drop-down holds the keys; F2 still saves, with what the
        // list or the calendar highlights. Esc stays the drop-down's own.
        auto* box = qobject_cast<DropDownEdit*>(target->window()->parentWidget());
        if (!box || box->window() != this || key->key() != Qt::Key_F2
            || (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)))
            return false;
        box->acceptDropDown();
        FormKeyDown(box, key->key(), key->modifiers());
        return true;
    }
    // A key the focused control ignored is offered to its parents too; the
    // preview sees it once, at the control it was meant for.
    QWidget* focused = focusWidget();
    const bool propagated = focused && target != focused && target->isAncestorOf(focused);
    if (!propagated)
        FormKeyDown(target, key->key(), key->modifiers());
    if (QWidget* control = entryControlOf(target))
        return Enteratab(control, key->key(), key->modifiers());
    return false;
}

void TfModFactura::dejarDeEsperar()
{
    // Only a save's wait, once the server has said it is still working on
    // the request (a silent link is given up by the watch), and once per
    // save: the steps after a cancel (the trigger's switch on among them)
    // are waited for.
    const WaitProgress progress = fdm.waits().progress();
    if (!saveEsperando_ || esperaCancelada_ || !progress.serverWorking || !progress.mayCancel)
        return;
    esperaCancelada_ = true;
    fdm.waits().cancelWaitingRequest();
}

QWidget* TfModFactura::entryControlOf(QObject* watched) const
{
    for (QWidget* control : focusCycle_) {
        // The composite controls take their keys in an inner editor.
        if (watched == control || (watched->isWidgetType() && control->isAncestorOf(static_cast<QWidget*>(watched))))
            return control;
    }
    return nullptr;
}

QWidget* TfModFactura::nextInFocusCycle(QWidget* control) const
{
    const auto at = std::find(focusCycle_.begin(), focusCycle_.end(), control);
    if (at == focusCycle_.end())
        return nullptr;
    const std::size_t count = focusCycle_.size();
    const std::size_t from = static_cast<std::size_t>(at - focusCycle_.begin());
    for (std::size_t step = 1; step <= count; ++step) {
        QWidget* candidate = focusCycle_[(from + step) % count];
        QWidget* taker = candidate;
        while (taker->focusProxy())
            taker = taker->focusProxy();
        if (candidate->isEnabled() && candidate->isVisibleTo(this) && (taker->focusPolicy() & Qt::TabFocus))
            return candidate;
    }
    return nullptr;
}

void TfModFactura::onFocusChanged(QWidget* old, QWidget* now)
{
    // Only a move to another control of this window is leaving the field;
    // losing activation to a box or another program is not. The handler
    // runs from the loop, after the focus has settled; its errors go to the
    // standard error box.
    if (!old || !now || now->window() != this)
        return;
    if (old == Cia)
        WaitGate::later(this, [this] { ejecutarPaso([this] { CiaExit(Cia); }); });
    else if (old == Numero)
        WaitGate::later(this, [this] { ejecutarPaso([this] { NumeroExit(Numero); }); });
}

void TfModFactura::FormCreate(QObject* /*Sender*/)
{
    ListaServidores.clear();
    QString directorio;
    diraplicacion(directorio);
    for (const std::string& entry : ServerListFile::read(ServerListFile::pathIn(directorio.toStdString())))
        ListaServidores << QString::fromStdString(entry);
    Servidor->clear();
    Servidor->addItems(ListaServidores);
    Servidor->setCurrentIndex(ListaServidores.isEmpty() ? -1 : 0);

    if (!launchArguments_.launchMode())
        return;
    Servidor->clear();
    Servidor->addItem(QString::fromStdString(launchArguments_.server()));
    Servidor->setCurrentIndex(0);
    Tusua->setText(QString::fromStdString(launchArguments_.user()));
    TClave->setText(QString::fromStdString(launchArguments_.password()));
    Cia->setText(QString::fromStdString(launchArguments_.company()));
    CiaExit(this);
}

void TfModFactura::diraplicacion(QString& directorio)
{
    Registry registry;
    const InstallationDirectory::Result found = InstallationDirectory::find(registry);
    if (!found.keyFound)
        Dialogs::showMessage(QStringLiteral(
            "No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\Ovrin\\Valmora2011\\Directorio"));
    directorio = QString::fromStdString(found.directory);
}

void TfModFactura::FormClose(QObject* /*Sender*/)
{
    // Closing drops an unsaved edit; nothing is written on this path. A
    // trigger step this run still owes is tried once more.
    CFactura->close();
    CVendedor->close();
    reintento_->stop();
    save_->settleBeforeExit();
}

void TfModFactura::FormKeyDown(QObject* /*Sender*/, int Key, Qt::KeyboardModifiers Shift)
{
    if (Shift & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))
        return;
    // F2 stands for the button, so it does nothing while the button is off.
    if (Key == Qt::Key_F2 && SpeedButton3->isEnabled())
        grabar(this);
    if (Key == Qt::Key_Escape)
        SpeedButton2Click(this);
}

bool TfModFactura::Enteratab(QObject* Sender, int Key, Qt::KeyboardModifiers Shift)
{
    // Ctrl+Enter and Alt+Enter are not the plain Enter of a form.
    if ((Key != Qt::Key_Return && Key != Qt::Key_Enter) || (Shift & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // The whole key press is swallowed: the control never reacts to Enter.
    if (QWidget* next = nextInFocusCycle(qobject_cast<QWidget*>(Sender)))
        next->setFocus(Qt::TabFocusReason);
    return true;
}

void TfModFactura::grabar(QObject* sender)
{
    ejecutarPaso([this, sender] { SpeedButton3Click(sender); });
}

void TfModFactura::requestClose()
{
    Dialogs::dismissActiveBox();
    if (pasos_ > 0) {
        // The step goes on once its box is answered, and boxes it shows
        // afterwards are answered too; the window closes when it ends.
        cerrarAlTerminar_ = true;
        QTimer::singleShot(100, this, [this] {
            if (pasos_ > 0)
                requestClose();
        });
        return;
    }
    close();
}

void TfModFactura::SpeedButton2Click(QObject* /*Sender*/)
{
    close();
}

void TfModFactura::CiaExit(QObject* /*Sender*/)
{
    if (Cia->text().isEmpty() || Tusua->text().isEmpty() || TClave->text().isEmpty())
        return;
    if (!CompanyConnection::isSafeCompanyCode(Cia->text()))
        throw InvalidInput(Texts::companyCodeNotValid(Cia->text()));
    const BusyPanel busy(fdm.waits(), *Panel5, QStringLiteral("Conectando a la base de datos ") + Cia->text() + QStringLiteral(" ..."));
    // The attempts at a debt belong to the company connected to: they stop,
    // and start afresh only when this connection reaches a debt's own
    // database.
    reintento_->stop();
    esperaReintento_ = kFirstRetry;
    SqlConnection* valmora = fdm.Valmora;
    // The list belongs to the company connected: it goes with the old
    // connection and is read again, packets included, through the new one.
    CVendedor->close();
    valmora->setConnected(false);
    valmora->params().setValue(QStringLiteral("Database"),
                               CompanyConnection::databasePath(Servidor->currentText(), Cia->text()));
    valmora->params().setValue(QStringLiteral("User_Name"), Tusua->text());
    valmora->params().setValue(QStringLiteral("password"), TClave->text());
    lookup_->connectionChosen();
    abrirConexion();
}

void TfModFactura::abrirConexion()
{
    // The connection's look, the first statement, tells the attachment's
    // id: the attach spares the round trip of asking it.
    fdm.Valmora->setConnected(true, SqlConnection::IdFrom::TheFirstStatement);
    fdm.ConfigurarProviders(this);
    SpeedButton3->setEnabled(false);
    // A save that died with the company's trigger off (this machine's, or
    // any machine's whose deadline has passed) is repaired now that there
    // is a connection to repair it with.
    save_->connected();
    CVendedor->open();
}

void TfModFactura::reabrirConexion()
{
    // The lookup has dropped its invoice: nothing to save while the
    // connection is made again. The salesperson list goes with the old
    // connection.
    SpeedButton3->setEnabled(false);
    CVendedor->close();
    fdm.Valmora->setConnected(false);
    abrirConexion();
}

void TfModFactura::NumeroExit(QObject* /*Sender*/)
{
    if (Pref->text().isEmpty() || Numero->text().isEmpty())
        return;
    // On a fast link the answer comes before the panel would; a wait of
    // more than a moment shows it, and the window goes on painting.
    const BusyPanel busy(fdm.waits(), *Panel5, QStringLiteral("Buscando la factura. Espere un momento..."),
                         BusyPanel::Shown::AfterAMoment);
    // A lookup that failed, or found nothing, left no invoice to save.
    auto sinFactura = qScopeGuard([this] { SpeedButton3->setEnabled(false); });
    switch (lookup_->run(Pref->text(), Numero->text())) {
    case WindowLookup::Next::Edit:
        SpeedButton3->setEnabled(true);
        break;
    case WindowLookup::Next::Nothing:
        return;
    case WindowLookup::Next::EndJob:
        close();
        break;
    }
    sinFactura.dismiss();
}

void TfModFactura::numeroEditado()
{
    // F2 writes only the invoice whose prefix and number stand on the
    // screen; another number typed, not yet looked up, holds it back until
    // leaving the field looks that one up.
    if (!lookup_->loadedBy(Pref->text(), Numero->text()))
        SpeedButton3->setEnabled(false);
}

void TfModFactura::SpeedButton3Click(QObject* /*Sender*/)
{
    const BusyPanel busy(fdm.waits(), *Panel5, QStringLiteral("Actualizando factura. Espere un momento..."),
                         BusyPanel::Shown::AtOnce, true);
    // Esc may give up the save's long wait on a working server: the save
    // then meets the cancel in its unit, rolls it back and says that
    // nothing was written.
    const WaitGate::StopKey stopKey([this] { dejarDeEsperar(); });
    saveEsperando_ = true;
    esperaCancelada_ = false;
    const auto sinEspera = qScopeGuard([this] { saveEsperando_ = false; });
    CFactura->post();
    // A save that stops from here on leaves the operator's values in edit
    // mode, so that F2 can be pressed again.
    auto reeditar = qScopeGuard([this] {
        if (CFactura->state() == DataSetState::Browse && !CFactura->isEmpty())
            CFactura->edit();
    });
    lookup_->refuseAnotherCompany();
    save_->run(IdFactura);
    // Written, or a refused row the operator was told about: the job ends.
    reeditar.dismiss();
    close();
}
