#pragma once

#include <Dialogs.h>

#include <QString>

#include <cstdio>

// Stands in front of the program's boxes in a measuring process: a box
// means the job went wrong, so its text goes to standard error and the
// process will report failure instead of blocking on it.
class ProbePresenter : public Dialogs::Presenter {
public:
    ProbePresenter() { Dialogs::setPresenter(this); }
    ~ProbePresenter() override { Dialogs::setPresenter(nullptr); }

    void errorBox(const QString& text) override { report("error box", text); }
    void message(const QString& text) override { report("message", text); }
    void errorDialog(const QString& text) override { report("error dialog", text); }
    void beep() override {}

    bool failed() const { return failed_; }

private:
    void report(const char* kind, const QString& text)
    {
        std::fprintf(stderr, "%s: %s\n", kind, text.toUtf8().constData());
        failed_ = true;
    }
    bool failed_ = false;
};
