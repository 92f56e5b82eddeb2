#pragma once

#include <QObject>

class QLineEdit;
class QString;

// Puts a bound control's text into its editor. Laying a text out again is
// most of what showing a loaded row costs, and the same row is announced
// more than once (its state, then its values), so an editor that still
// holds exactly the text it was last given, untouched since, keeps it:
// setText would leave it just as it is.
class ShownText : public QObject {
    Q_OBJECT
public:
    explicit ShownText(QLineEdit* editor);

    // As QLineEdit::setText: the whole text, no selection, the cursor at
    // the end, no undo history, not modified.
    void show(const QString& text);

private:
    QLineEdit* editor_;
    // Nothing has changed the editor since the last show: no typing, no
    // other setText, no selection or cursor move.
    bool untouched_ = false;
};
