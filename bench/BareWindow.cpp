/*
 * Builds a form of widgets placed by pixel and fills four of its editors from an invoice read
 * elsewhere. The constructor makes every widget, keeps pointers to just the ones that change
 * later, and settles the date format. showInvoice passes the texts through decoded and put and
 * enables the save button, which holdSave disables until the next showInvoice. No click is
 * connected here, and the widgets belong to their Qt parents.
 */
#include "BareWindow.h"

#include <AnsiCodec.h>

#include <QComboBox>
#include <QDate>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QToolButton>

namespace {

// Returns the widget with its own type, so that creating, placing and one more call fit in a
// single expression.
template <typename T>
T* at(T* w, int x, int y, int width, int height)
{
    w->setGeometry(x, y, width, height);
    return w;
}

QLabel* label(QWidget* parent, const char* text, int x, int y)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->move(x, y);
    return l;
}

QFrame* panel(QWidget* parent, int x, int y, int width, int height)
{
    auto* f = at(new QFrame(parent), x, y, width, height);
    f->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return f;
}

// width and height are the icon's; the button itself is always 65 by 50.
QToolButton* button(QWidget* parent, const char* text, int x, int width, int height)
{
    auto* b = at(new QToolButton(parent), x, 1, 65, 50);
    b->setText(QString::fromUtf8(text));
    QPixmap glyph(width, height);
    glyph.fill(Qt::darkCyan);
    b->setIcon(glyph);
    // Without this the icon would be drawn at the style's default size, not the glyph's.
    b->setIconSize(glyph.size());
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    return b;
}

// A box of an editor and the button that drops its list or calendar down.
QLineEdit* dropDownBox(QWidget* parent, int x, int y, int width, int height)
{
    constexpr int kButton = 17;
    auto* edit = at(new QLineEdit(parent), x, y, width - kButton, height);
    // The button takes its 17 pixels out of the given width: for x 72 and width 180 the editor
    // covers 72 to 235 and the button 235 to 252.
    at(new QToolButton(parent), x + width - kButton, y, kButton, height)->setArrowType(Qt::DownArrow);
    return edit;
}

// Text as a column stores it: UTF-8, or the suite's Windows-1252.
QString decoded(const RawJob::Text& text)
{
    constexpr unsigned kUtf8 = 4;
    const auto size = static_cast<qsizetype>(text.bytes.size());
    // Just the low byte is compared, so 0x0304 counts as UTF-8 as well as 4.
    if ((text.charSet & 0xFF) == kUtf8)
        return QString::fromUtf8(text.bytes.data(), size);
    // Latin-1 turns each byte into the code point of the same value, so the bytes where
    // Windows-1252 differs, 0x80 to 0x9F, can still be told apart and replaced below.
    QString out = QString::fromLatin1(text.bytes.data(), size);
    for (QChar& c : out)
        if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
            c = QChar(static_cast<char16_t>(AnsiCodec::codePoint(static_cast<unsigned char>(c.unicode()))));
    return out;
}

void put(QLineEdit* edit, const QString& text)
{
    // Setting even the same text would drop the selection and the undo history and move the cursor
    // to the end.
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

BareWindow::BareWindow(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Cambio de vencimiento/vendedor factura"));
    // The four bands below fill this height exactly: 21 + 76 + 88 + 52 = 237.
    resize(573, 237);

    QFrame* top = panel(this, 0, 0, 573, 21);
    auto* intro = at(new QLabel(QStringLiteral("Este programa permite modificar el vencimiento o vendedor de una "
                                               "factura de venta previamente grabada."), top),
                     16, 1, 553, 19);
    intro->setWordWrap(true);

    auto* group = at(new QGroupBox(QStringLiteral("Origen:"), this), 0, 21, 573, 76);
    label(group, "Servidor : ", 16, 16);
    label(group, "Usuario : ", 16, 38);
    label(group, "Clave : ", 17, 60);
    label(group, "Compañía:", 289, 16);
    label(group, "Prefijo:", 288, 39);
    label(group, "Número:", 288, 60);
    auto* server = at(new QComboBox(group), 76, 8, 120, 21);
    server->addItem(QStringLiteral("c:\\valmora"));
    at(new QLineEdit(group), 76, 30, 97, 21);
    at(new QLineEdit(group), 76, 52, 97, 21)->setEchoMode(QLineEdit::Password);
    at(new QLineEdit(group), 344, 8, 45, 21);
    at(new QLineEdit(group), 344, 30, 45, 21);
    at(new QLineEdit(group), 344, 52, 73, 21);

    QFrame* invoice = panel(this, 0, 97, 573, 88);
    label(invoice, "Cliente:", 16, 32);
    label(invoice, "Vendedor:", 16, 54);
    label(invoice, "Vence:", 308, 54);
    taxId_ = at(new QLineEdit(invoice), 72, 24, 87, 21);
    customer_ = at(new QLineEdit(invoice), 160, 24, 305, 21);
    taxId_->setReadOnly(true);
    customer_->setReadOnly(true);
    salesperson_ = dropDownBox(invoice, 72, 48, 180, 19);
    due_ = dropDownBox(invoice, 348, 48, 121, 19);

    QFrame* bottom = panel(this, 0, 185, 573, 52);
    save_ = button(bottom, "F2: Grabar", 96, 42, 33);
    button(bottom, "Esc: Cancelar", 418, 46, 32);

    QFrame* busy = panel(this, 64, 84, 337, 41);
    new QLabel(QStringLiteral("Actualizando información. espere un momento..."), busy);
    // Hidden explicitly, or it would appear with the window, over the group box and the invoice
    // panel.
    busy->hide();

    // The workstation's short date format, with a four-digit year.
    dateFormat_ = locale_.dateFormat(QLocale::ShortFormat);
    // The whole run of y is replaced, so d/M/yy becomes d/M/yyyy and a year already of four digits
    // stays as it is.
    dateFormat_.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
}

void BareWindow::showInvoice(const RawJob::Shown& invoice)
{
    put(taxId_, decoded(invoice.taxId));
    put(customer_, decoded(invoice.customer));
    put(salesperson_, decoded(invoice.salesperson));
    const int due = invoice.due;
    // The date is packed as year, month, day: 20260305 gives 2026, 3 and 5. Zero means no date and
    // empties the box.
    put(due_, due ? locale_.toString(QDate(due / 10000, due / 100 % 100, due % 100), dateFormat_) : QString());
    save_->setEnabled(true);
}

void BareWindow::holdSave()
{
    save_->setEnabled(false);
}
