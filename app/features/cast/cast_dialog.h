#pragma once
// "Transmitir para a TV (Chromecast)": the devices found, cast and stop.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <map>

#include "media/renderers.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zelvo::cast {

class CastManager;

class CastDialog final : public QDialog {
    Q_OBJECT
public:
    // Lists the manager's known devices at once and starts discovery.
    CastDialog(CastManager& manager, QWidget* parent);

    QLabel* status_label() const { return status_; }
    QListWidget* list() const { return list_; }
    QPushButton* cast_button() const { return cast_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* close_button() const { return close_button_; }

    void refresh_status();
    // "📺 Transmitir" (and a double click): the selected row's device.
    void cast_selected();
    void stop_casting();

private:
    void on_found(const media::RendererItem& item);
    void on_lost(const media::RendererItem& item);
    void show_hint();

    CastManager& manager_;
    QLabel* status_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* cast_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
    QTimer hint_timer_;
    // Rows by device name, each with the item it casts to.
    std::map<QString, std::pair<QListWidgetItem*, media::RendererItem>> rows_;
};

}  // namespace zelvo::cast
