#pragma once
// The Bluetooth window: paired speakers and their state, connect, disconnect, pairing, the
// automatic switch's check box.
#include <QDialog>
#include <vector>

#include "core/bluetooth_audio.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace zelvo {
class BluetoothManager;

class BluetoothDialog final : public QDialog {
    Q_OBJECT
public:
    BluetoothDialog(BluetoothManager& manager, QWidget* parent);

    QListWidget* list() const { return list_; }
    QLabel* status_line() const { return status_; }

private:
    void fill(const std::vector<bt::BtSpeaker>& speakers);
    const bt::BtSpeaker* selected() const;
    void act_connect();

    BluetoothManager& manager_;
    std::vector<bt::BtSpeaker> shown_;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* pair_ = nullptr;
};

}  // namespace zelvo
