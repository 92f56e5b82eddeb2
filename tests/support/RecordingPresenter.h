#pragma once

#include <Dialogs.h>

#include <QStringList>

// Stands in front of the program's boxes for the length of a test: keeps
// what would have been shown, blocks on nothing.
class RecordingPresenter : public Dialogs::Presenter {
public:
    RecordingPresenter() { Dialogs::setPresenter(this); }
    ~RecordingPresenter() override { Dialogs::setPresenter(nullptr); }

    void errorBox(const QString& text) override { errorBoxes << text; shown << text; }
    void message(const QString& text) override { messages << text; shown << text; }
    void errorDialog(const QString& text) override { errorDialogs << text; shown << text; }
    void beep() override { ++beeps; }

    QStringList errorBoxes;
    QStringList messages;
    QStringList errorDialogs;
    QStringList shown; // every box, in order
    int beeps = 0;
};
