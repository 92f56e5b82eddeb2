#include "BusyPanel.h"

#include "Panel.h"

#include <Texts.h>
#include <Waits.h>

#include <QFontMetrics>

#include <algorithm>

BusyPanel::BusyPanel(const Waits& waits, Panel& panel, const QString& caption, Shown shown, bool stoppable)
    : waits_(waits), panel_(panel), caption_(caption), stoppable_(stoppable), place_(panel.geometry()), refresh_([this] { refresh(); })
{
    panel_.setCaption(caption_);
    if (shown == Shown::AfterAMoment)
        return;
    panel_.show();
    // Painted before the blocking step that follows; only the panel, as
    // nothing else of the window has changed.
    panel_.repaint();
}

BusyPanel::~BusyPanel()
{
    panel_.hide();
    panel_.setGeometry(place_);
}

QString BusyPanel::waitLine(const WaitProgress& progress, bool stoppable)
{
    if (progress.waited < kMoment)
        return {};
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(progress.waited).count();
    if (!progress.serverWorking)
        return Texts::waitingForTheServer(seconds);
    return Texts::serverStillWorking(seconds, stoppable && progress.mayCancel);
}

QString BusyPanel::waitLines(const WaitProgress& progress, bool stoppable, bool closeHeld)
{
    QString line = waitLine(progress, stoppable);
    if (closeHeld)
        line += (line.isEmpty() ? QString() : QStringLiteral("\n")) + Texts::closesAfterTheStep(stoppable);
    return line;
}

void BusyPanel::refresh()
{
    const QString line = waitLines(waits_.progress(), stoppable_, WaitGate::closeHeld());
    // A request that waits no more (the step between two calls, or a new
    // call not yet a moment old) keeps the last line until one says more.
    if (line.isEmpty() || line == line_)
        return;
    show(line);
}

void BusyPanel::show(const QString& line)
{
    line_ = line;
    const QString text = line_.isEmpty() ? caption_ : caption_ + QLatin1Char('\n') + line_;
    panel_.setCaption(text);
    const QFontMetrics metrics(panel_.font());
    const QSize needed = metrics.size(0, text) + QSize(4 * metrics.averageCharWidth(), metrics.height() / 2 + 4);
    QRect place = place_;
    const QRect window = panel_.parentWidget() ? panel_.parentWidget()->rect() : place_;
    const int width = std::min(std::max(place_.width(), needed.width()), window.width());
    const int height = std::min(std::max(place_.height(), needed.height()), window.height());
    place.setSize(QSize(width, height));
    place.moveCenter(place_.center());
    // Within the window, however near an edge its own place lies.
    place.moveLeft(std::clamp(place.left(), window.left(), window.right() + 1 - width));
    place.moveTop(std::clamp(place.top(), window.top(), window.bottom() + 1 - height));
    panel_.setGeometry(place);
    if (!panel_.isVisible()) {
        panel_.show();
        panel_.raise();
    }
}
