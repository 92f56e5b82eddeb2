#pragma once

#include <Dialogs.h>

#include <QStringList>

#include <functional>

// Stands in front of the program's boxes for the length of a test: keeps
// what would have been shown, blocks on nothing.
class RecordingPresenter : public Dialogs::Presenter {
public:
    RecordingPresenter() { Dialogs::setPresenter(this); }
    ~RecordingPresenter() override { Dialogs::setPresenter(nullptr); }

    void errorBox(const QString& text) override
    {
        errorBoxes << text;
        shown << text;
        if (onErrorBox)
            onErrorBox();
    }
    void message(const QString& text) override
    {
        messages << text;
        shown << text;
        if (onMessage)
            onMessage();
    }
    void errorDialog(const QString& text) override
    {
        errorDialogs << text;
        shown << text;
        if (onErrorDialog)
            onErrorDialog();
    }
    void beep() override { ++beeps; }

    QStringList errorBoxes;
    QStringList messages;
    QStringList errorDialogs;
    QStringList shown; // every box, in order
    int beeps = 0;
    // Run while a box is "up", to look at what the program did before it.
    std::function<void()> onErrorBox;
    std::function<void()> onErrorDialog;
    std::function<void()> onMessage;
};
