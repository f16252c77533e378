#pragma once
// The channel page: one model over the shared list, so a group of 100k channels is handed over
// in one step and only the visible rows are laid out and painted.
#include <QAbstractListModel>
#include <QListView>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"

namespace zelvo {

// Row height of a channel row: lines = max(1, ceil(code points / 39)), max(46, 24 + 20 * lines).
int channel_row_height(const QString& display_text);
// Row height of a group row: label lines = max(1, ceil(code points of the trimmed label / 16)),
// max(66, 22 + 22 * (lines + 1)).
int group_row_height(const QString& label);
// Code points of a text (an emoji counts once).
int code_points(const QString& text);

class ChannelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kIndexRole = Qt::UserRole;  // the row's position in the shared list

    using BadgeFn = std::function<QString(const Channel&)>;
    using FavoriteFn = std::function<bool(std::string_view url)>;
    explicit ChannelListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // rows: positions in list.
    void set_channels(ChannelList list, std::vector<std::size_t> rows);
    void clear();
    void set_badge_provider(BadgeFn fn) { badge_ = std::move(fn); }
    // Asked per painted row, so a changed favourite needs only refresh_all.
    void set_favorite_provider(FavoriteFn fn) { is_favorite_ = std::move(fn); }
    void refresh_all();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Channel* channel(int row) const;
    std::size_t list_index(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    QString display_text(int row) const;
    int find_row_by_url(std::string_view url) const;
    const ChannelList& list() const { return list_; }
    const std::vector<std::size_t>& rows() const { return rows_; }

private:
    ChannelList list_;
    std::vector<std::size_t> rows_;
    FavoriteFn is_favorite_;
    BadgeFn badge_;
};

class ChannelListView : public QListView {
    Q_OBJECT
public:
    explicit ChannelListView(QWidget* parent = nullptr);
    ChannelListModel* model_() const { return model_ptr_; }
    int count() const { return model_ptr_->rowCount(); }
    int currentRow() const;
    void setCurrentRow(int row);
    const Channel* currentChannel() const;

signals:
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void itemSelectionChanged();

private:
    ChannelListModel* model_ptr_;
    int scroll_serial_ = 0;
};

}  // namespace zelvo
