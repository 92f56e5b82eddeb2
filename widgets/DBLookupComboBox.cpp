/*
 * Turns keystrokes and clicks into a row of the lookup list, and that row into the code stored in
 * the bound field. Keys arrive through eventFilter, and editorKey or popupKey sends them to
 * search, step or pick. These meet in select, which shows the name and records the row in chosen_
 * without touching the field. writeChoice later stores that row's key and clears chosen_. In the
 * other direction showKey turns the field's code into a name, and it leaves the text alone while a
 * choice is pending.
 */
#include "DBLookupComboBox.h"

#include "Dialogs.h"
#include "DropDownPopup.h"
#include "Field.h"
#include "FieldDataLink.h"
#include "LookupListModel.h"
#include "ShownText.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QTableView>

namespace {

// Rows the drop-down shows before it scrolls.
constexpr int visibleRows = 7;

} // namespace

// The base constructor has already made the editor and the popup, so both can serve as parents
// here.
DBLookupComboBox::DBLookupComboBox(QWidget* parent)
    : DropDownEdit(parent), model_(new LookupListModel(this)), view_(new QTableView(popup())), text_(new ShownText(lineEdit()))
{
    // Nothing may reach the box except through the list.
    lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    lineEdit()->setAcceptDrops(false);

    view_->setModel(model_);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->horizontalHeader()->hide();
    view_->verticalHeader()->hide();
    // The header will not make rows lower than its minimum, so the minimum is lowered to let the
    // font-based height set in dropDown take effect.
    view_->verticalHeader()->setMinimumSectionSize(1);
    // The base class filters the editor; the list needs its own filter because it holds the focus
    // while the popup is open.
    view_->installEventFilter(this);
    popup()->setContent(view_);

    // The link calls the first function whenever the box has to be shown again and passes the
    // second to the dataset when the row wants pending input.
    link()->setShower([this] { showKey(); });
    link()->setWriter([this] { writeChoice(); });
    connect(model_, &QAbstractItemModel::modelReset, this, &DBLookupComboBox::listReset);
    connect(view_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
}

void DBLookupComboBox::setListSource(DataSource* source)
{
    // Without this the former list would go on refreshing the box.
    if (listSource_)
        disconnect(listSource_, nullptr, this, nullptr);
    listSource_ = source;
    // The name may arrive after the code: the list can open later.
    if (listSource_)
        connect(listSource_, &DataSource::dataChanged, this, &DBLookupComboBox::showKey);
    model_->setSource(source);
}

void DBLookupComboBox::setKeyField(const QString& fieldName)
{
    keyField_ = fieldName;
    model_->setKeyField(fieldName);
    // chosen_ was found under the old key field, so it is dropped before the name is looked up
    // again.
    listReset();
}

void DBLookupComboBox::setListField(const QString& fieldNames)
{
    listField_ = fieldNames;
    QStringList names;
    // Spaces around a name are dropped: "NAME; CITY" gives NAME and CITY. The first becomes column
    // 0, the one the box shows and stretches.
    for (const QString& name : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << name.trimmed();
    model_->setListFields(names);
}

bool DBLookupComboBox::dropDownSizable() const
{
    return popup()->sizable();
}

void DBLookupComboBox::setDropDownSizable(bool sizable)
{
    popup()->setSizable(sizable);
}

bool DBLookupComboBox::editable() const
{
    // The row being edited is not enough: without an open list there is nothing to choose from, so
    // the box stays read-only.
    return link()->editing() && model_->ready();
}

void DBLookupComboBox::showKey()
{
    if (showing_)
        return;
    // A call that comes back in while the name is being looked up is dropped by the test above;
    // the guard resets the flag on each way out.
    QScopedValueRollback guard(showing_, true);
    const Field* field = link()->field();
    const Value value = field ? field->value() : Value();
    lineEdit()->setReadOnly(!editable());
    // A choice not yet written stands while the code under it is the same.
    if (chosen_ >= 0 && editable() && value == shown_)
        return;
    chosen_ = -1;
    shown_ = value;
    // A list that is not ready, like a code it does not hold, gives -1 and so an empty box.
    const int row = model_->ready() ? model_->rowOfKey(value) : -1;
    text_->show(row >= 0 ? model_->text(row, 0) : QString());
}

void DBLookupComboBox::listReset()
{
    // Row numbers of a list that reopened mean nothing any more.
    chosen_ = -1;
    if (isDroppedDown() && !model_->ready())
        closeUp();
    // chosen_ has to be cleared by now, or showKey could return early and leave the old name
    // standing.
    showKey();
}

void DBLookupComboBox::dropDown()
{
    if (isDroppedDown() || !editable())
        return;
    const int rowHeight = lineEdit()->fontMetrics().height() + 2;
    view_->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* columns = view_->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The call above sets all columns, so the stretch of column 0 has to follow it.
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    // An empty list still gets the height of one row; 3 rows stay 3 and 40 become 7.
    const int rows = std::clamp(model_->rowCount(), 1, visibleRows);
    const int width = dropDownWidth_ > 0 ? dropDownWidth_ : this->width();
    // Border and margin, top and bottom. With both at 1 pixel this is 4, so 3 rows of 18 pixels
    // make a popup 58 high.
    const int frame = 2 * (popup()->frameWidth() + popup()->layout()->contentsMargins().top());
    // A pending choice goes before the field's code, so the list opens on the name the box is
    // showing.
    int row = chosen_;
    if (row < 0 && link()->field())
        row = model_->rowOfKey(link()->field()->value());
    view_->clearSelection();
    if (row >= 0) {
        view_->setCurrentIndex(model_->index(row, 0));
        view_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtTop);
    }
    popup()->popup(this, QSize(width, rows * rowHeight + frame));
}

bool DBLookupComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit()) {
        if (event->type() == QEvent::KeyPress)
            return editorKey(static_cast<QKeyEvent*>(event));
        // Opening the list or switching windows also takes the focus from the editor, but the
        // choice stays pending then.
        if (event->type() == QEvent::FocusOut && leftForAnotherControl(*event))
            writeChoice();
    } else if (watched == view_ && event->type() == QEvent::KeyPress) {
        return popupKey(static_cast<QKeyEvent*>(event));
    }
    return DropDownEdit::eventFilter(watched, event);
}

bool DBLookupComboBox::editorKey(QKeyEvent* event)
{
    const int key = event->key();
    // The keypad flag is masked out so that the keypad's arrows count as plain ones.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // Consumed even when the box is read-only; dropDown makes that test itself.
    if (isDropDownKey(*event)) {
        dropDown();
        return true;
    }
    if (!editable())
        return false; // the read-only editor refuses the rest itself
    if (mods == Qt::NoModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        step(key == Qt::Key_Up ? -1 : 1);
        return true;
    }
    // Esc is used up only when there is a choice to undo; otherwise it goes on to the editor.
    if (key == Qt::Key_Escape && chosen_ >= 0) {
        chosen_ = -1;
        showKey();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The key is still passed on after the write, so Enter keeps its usual effect outside the
        // box.
        writeChoice();
        return false;
    }
    // What the operator has typed is the part before the completion; the
    // name the field shows is not typing, so a key starts a new search.
    int typed = 0;
    // With "Mad" typed and "Madrid" shown, the selection starts at 3 and the prefix is "Mad". When
    // the whole name has been typed nothing is selected, and the cursor marks the end instead.
    if (chosen_ >= 0)
        typed = lineEdit()->hasSelectedText() ? lineEdit()->selectionStart() : lineEdit()->cursorPosition();
    const QString prefix = lineEdit()->text().left(typed);
    if (key == Qt::Key_Backspace) {
        // The last typed letter goes: the box is emptied and nothing is pending, so leaving it
        // brings the field's name back. From "Mad" the search goes on with "Ma".
        if (prefix.size() <= 1) {
            chosen_ = -1;
            lineEdit()->clear();
        } else {
            search(prefix.chopped(1));
        }
        return true;
    }
    // These would change the text without a search and leave it out of step with chosen_, so they
    // are swallowed.
    if (key == Qt::Key_Delete || event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)
        || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return true;
    const QString typedText = event->text();
    if (!typedText.isEmpty() && typedText.front().isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        search(prefix + typedText);
        return true;
    }
    return false;
}

bool DBLookupComboBox::popupKey(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // This picks, closes and writes first, so the field has its new code before the focus
        // moves.
        acceptDropDown();
        // Tab and Enter take the choice and move on, as they do with the
        // list shut: Enter goes on to the box, whose owner moves the focus.
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
            focusNextPrevChild(event->key() == Qt::Key_Tab);
        } else {
            QKeyEvent enter(QEvent::KeyPress, event->key(), event->modifiers(), event->text());
            QCoreApplication::sendEvent(lineEdit(), &enter);
        }
        return true;
    case Qt::Key_Escape:
    case Qt::Key_F4:
        // Only the popup closes. A choice made by typing stays pending in the box, and a row
        // merely highlighted with the arrows is not taken.
        closeUp();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (event->modifiers() & Qt::AltModifier) {
            closeUp();
            return true;
        }
        // The view moves its own highlight; chosen_ does not follow until the row is accepted.
        return false;
    case Qt::Key_Backspace:
        // Sent to the editor, the key passes through eventFilter into editorKey, so open and shut
        // lists search alike.
        QCoreApplication::sendEvent(lineEdit(), event);
        return true;
    default:
        break;
    }
    const QString typedText = event->text();
    if (!typedText.isEmpty() && typedText.front().isPrint()) {
        // Typing goes on searching while the list is open.
        QCoreApplication::sendEvent(lineEdit(), event);
        return true;
    }
    return false;
}

void DBLookupComboBox::acceptDropDown()
{
    if (isDroppedDown() && view_->currentIndex().isValid())
        pick(view_->currentIndex().row());
    else
        closeUp();
}

void DBLookupComboBox::search(const QString& prefix)
{
    const int row = model_->findPrefix(prefix);
    if (row < 0) {
        Dialogs::beep();
        // Text and chosen_ are untouched, so the last match stands.
        return;
    }
    select(row, static_cast<int>(prefix.size()));
    if (autoDrop_)
        dropDown();
}

void DBLookupComboBox::step(int delta)
{
    int row = chosen_;
    if (row < 0 && link()->field())
        row = model_->rowOfKey(link()->field()->value());
    // With no row to start from, either arrow goes to the first row. Up from row 0 gives -1 and
    // does nothing.
    row = row < 0 ? 0 : row + delta;
    if (row < 0)
        return;
    // The model may hold only part of its rows so far; more are fetched until the wanted row is
    // there or the list ends.
    while (row >= model_->rowCount() && model_->canFetchMore({}))
        model_->fetchMore({});
    if (row < model_->rowCount())
        select(row, 0);
}

void DBLookupComboBox::select(int row, int typed)
{
    chosen_ = row;
    const QString name = model_->text(row, 0);
    lineEdit()->setText(name);
    // The completion after the typed part stays selected, so that the next
    // keystroke replaces it.
    lineEdit()->setSelection(typed, static_cast<int>(name.size()) - typed);
    if (isDroppedDown()) {
        view_->setCurrentIndex(model_->index(row, 0));
        view_->scrollTo(model_->index(row, 0));
    }
}

void DBLookupComboBox::pick(int row)
{
    if (row < 0)
        return;
    // select must come first, because writeChoice takes the row from chosen_.
    select(row, 0);
    closeUp();
    writeChoice();
}

void DBLookupComboBox::writeChoice()
{
    if (chosen_ < 0 || !link()->editing()) {
        // Nothing chosen (or the box emptied): show the field's code again.
        if (chosen_ < 0)
            showKey();
        return;
    }
    Field* field = link()->field();
    const Value key = model_->key(chosen_, field->dataType());
    // Cleared after the key is read and before the field is set: with a choice still pending,
    // showKey would return early when the picked code equals the old one.
    chosen_ = -1;
    field->setValue(key);
    showKey();
}
