/*
 * Rewrites an editor's text only when a flag, cleared by the editor's own signals, or its content
 * shows a difference.
 */
#include "ShownText.h"

#include <QLineEdit>

ShownText::ShownText(QLineEdit* editor) : QObject(editor), editor_(editor)
{
    const auto touched = [this] { untouched_ = false; };
    connect(editor_, &QLineEdit::textChanged, this, touched);
    connect(editor_, &QLineEdit::selectionChanged, this, touched);
    connect(editor_, &QLineEdit::cursorPositionChanged, this, touched);
}

void ShownText::show(const QString& text)
{
    if (untouched_ && !editor_->isModified() && editor_->text() == text)
        return;
    editor_->setText(text);
    // Set last, because setText itself can fire the signals that clear it.
    untouched_ = true;
}
