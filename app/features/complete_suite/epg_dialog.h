#pragma once
// "EPG — Guia de Programação": the guide source with its load button, the guide's status and the
// loaded list with what is on now and next on each channel. Rows are a model over the shared
// list; now/next is worked out only for rows that are painted.
#include <QAbstractListModel>
#include <QDialog>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/channel.h"
#include "core/epg/epg_index.h"

class QLabel;
class QLineEdit;
class QTableView;
class QPushButton;

namespace zelvo::host {
class ChannelSource;
class Guide;
class Translator;
}  // namespace zelvo::host

namespace zelvo::suite {

class EpgListModel : public QAbstractListModel {
public:
    EpgListModel(host::Guide& guide, QObject* parent = nullptr);
    // Every kept channel of the list, or with a search text only those whose normalised name holds
    // it and that have a current or next programme (any thread: reads only what it is given).
    static std::vector<std::size_t> matching_rows(const ChannelList& list, const std::vector<std::size_t>& kept,
                                                  const std::string& needle, const epg::EpgIndexPtr& index,
                                                  double now);
    void set_rows(ChannelList list, std::vector<std::size_t> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    std::shared_ptr<const Channel> channel_at(int row) const;

private:
    host::Guide& guide_;
    ChannelList list_;
    std::vector<std::size_t> rows_;
    mutable std::unordered_map<int, QString> texts_;
};

class EPGDialog : public QDialog {
    Q_OBJECT
public:
    using Play = std::function<void(std::shared_ptr<const Channel>)>;
    EPGDialog(host::Guide& guide, host::ChannelSource& channels, host::Translator& translator, Play play,
              QWidget* parent = nullptr);

    QLineEdit* source_input = nullptr;
    QPushButton* btn_file = nullptr;
    QPushButton* btn_update = nullptr;
    QLabel* status_label = nullptr;
    QLineEdit* search_input = nullptr;
    QTableView* list = nullptr;
    EpgListModel* model = nullptr;

    // Without a search text at once; with one, worked out on the pool (a big list would stall the
    // window) and shown when no later keystroke replaced it.
    void refill();
    void update_source();
    void play_row(int row);

signals:
    // The rows of the last refill are shown.
    void filled();

private:
    std::uint64_t refill_generation_ = 0;
    host::Guide& guide_;
    host::ChannelSource& channels_;
    Play play_;
    std::vector<std::size_t> kept_;
    ChannelList kept_for_;
};

}  // namespace zelvo::suite
