#pragma once
// "Escolher canal para o PiP": groups, channels of a group or the PiP favourites, a search, and
// the PiP favourite switch. The channel page is one model over the shared list (no item per row).
#include <QAbstractListModel>
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "core/channel.h"

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace zelvo {
class FavoritesStore;

namespace pip_ui {

class PipRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void set_rows(ChannelList list, std::vector<std::size_t> rows, std::function<bool(std::string_view)> favorite);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Channel* channel(int row) const;
    std::size_t list_index(int row) const { return rows_[static_cast<std::size_t>(row)]; }

private:
    ChannelList list_;
    std::vector<std::size_t> rows_;
    std::function<bool(std::string_view)> favorite_;
};

class PiPChannelSelectorDialog : public QDialog {
    Q_OBJECT
public:
    struct Source {
        ChannelList list;
        std::vector<std::size_t> eligible;  // positions in list
        QString main_text;                 // the main channel's name or "Canal atual"/"Nenhum..."
        QString source_name;
    };
    // status: the main window's status bar.
    PiPChannelSelectorDialog(Source source, FavoritesStore& favorites, std::function<void(const QString&)> status,
                             QWidget* parent);

    // The accepted channel (null when none).
    std::shared_ptr<const Channel> chosen() const { return chosen_; }

    // Below 560 pixels of width the buttons read short.
    static constexpr int kCompactWidth = 560;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_groups();
    void show_group(const QString& group, const QString& title);
    void show_favorites();
    void refill();
    void fill_groups();
    void update_buttons();
    void update_nav_texts();
    void toggle_favorite();
    void accept_current();
    const Channel* current_channel() const;
    bool is_favorite(std::string_view url) const;

    Source source_;
    FavoritesStore& favorites_;
    std::function<void(const QString&)> status_;
    std::vector<std::pair<QString, std::int64_t>> groups_;
    std::shared_ptr<const Channel> chosen_;
    QString group_;   // "" for all
    QString title_;   // channels page title without the count
    bool channels_page_ = false;
    bool favorites_only_ = false;

    QPushButton* all_button_ = nullptr;
    QPushButton* favorites_button_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* result_title_ = nullptr;
    QPushButton* back_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListWidget* groups_list_ = nullptr;
    QListView* channel_list_ = nullptr;
    PipRowsModel* model_ = nullptr;
    QPushButton* favorite_button_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace pip_ui
}  // namespace zelvo
