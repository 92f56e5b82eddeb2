#pragma once

#include <WaitGate.h>
#include <WaitProgress.h>

#include <QRect>
#include <QString>

#include <chrono>

class Panel;
class Waits;

// The busy panel with its caption while a step of the window works; it
// goes again however the step ends, as the tool then waits for the
// operator. While a request of the step has waited longer than a moment,
// a second line tells how long and whether the server is still working
// on it, and a request to close held until the step ends says so; the
// panel grows to hold it, about the same centre. The line is refreshed by
// the wait gate at each turn of the loop during a wait.
class BusyPanel {
public:
    enum class Shown {
        // On the screen at once, painted before the blocking step that
        // follows, and the step's calls keep the window painting.
        AtOnce,
        // Only once a request of the step has waited longer than a moment
        // (the lookup, whose calls on a fast link are answered sooner).
        AfterAMoment,
    };
    // waits: the program's, whose wait the line tells of. stoppable: Esc
    // gives up the step's long wait on a working server (the save), and the
    // line says so.
    BusyPanel(const Waits& waits, Panel& panel, const QString& caption, Shown shown = Shown::AtOnce,
              bool stoppable = false);
    ~BusyPanel();
    BusyPanel(const BusyPanel&) = delete;
    BusyPanel& operator=(const BusyPanel&) = delete;

    // How long a request waits before the panel says so.
    static constexpr std::chrono::milliseconds kMoment{1000};
    // The second line for a request that has waited that long; empty
    // within a moment.
    static QString waitLine(const WaitProgress& progress, bool stoppable);
    // The wait's line, and the closing notice under it when a close is held.
    static QString waitLines(const WaitProgress& progress, bool stoppable, bool closeHeld);
    // The caption with the line under it, and the panel's place for it:
    // at least its own, grown about its centre to fit the text, within
    // its window.
    void show(const QString& line);

private:
    void refresh();

    const Waits& waits_;
    Panel& panel_;
    const QString caption_;
    const bool stoppable_;
    const QRect place_;
    QString line_;
    WaitGate::Watch refresh_;
};
