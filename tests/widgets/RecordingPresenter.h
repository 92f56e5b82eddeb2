#pragma once

#include "Dialogs.h"

#include <QStringList>

// Stands in for the program's boxes while it lives, keeping what they got.
class RecordingPresenter : public Dialogs::Presenter {
public:
    RecordingPresenter() { Dialogs::setPresenter(this); }
    ~RecordingPresenter() override { Dialogs::setPresenter(nullptr); }

    void errorBox(const QString& text) override { shown << text; }
    void message(const QString& text) override { shown << text; }
    void errorDialog(const QString& text) override { shown << text; }
    void beep() override { ++beeps; }

    QStringList shown;
    int beeps = 0;
};
