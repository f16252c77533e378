#pragma once
// Replay of a past programme, or of the last hours, of a channel that offers catch-up.
#include <QDialog>

#include "core/channel.h"
#include "core/r32_core.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace zelvo {
namespace host {
class Clock;
class Guide;
}  // namespace host
namespace r32 {
class R32Manager;
}

class CatchupDialog : public QDialog {
    Q_OBJECT
public:
    CatchupDialog(QWidget* parent, Channel channel, r32::CatchupInfo info, host::Guide* guide,
                  const host::Clock& clock, r32::R32Manager& r32);

    // Stores the offset, builds the address and plays the copy; false when no address was built.
    bool play(double start, double end, const QString& title);

    QListWidget* programmes = nullptr;
    QSpinBox* hours = nullptr;
    QSpinBox* offset = nullptr;
    QPushButton* watch_back = nullptr;
    QPushButton* watch_selected = nullptr;
    QPushButton* close_button = nullptr;

private:
    void play_item(QListWidgetItem* item);

    Channel channel_;
    r32::CatchupInfo info_;
    const host::Clock& clock_;
    r32::R32Manager& r32_;
};

}  // namespace zelvo
