/*
 * Declares the library dialogs. Each keeps a reference to the ProfilesFeature it was built with
 * and exposes its widgets as public pointers, so callers can reach them by field. Lists whose rows
 * must lead back to a channel keep only an index per row, into LibraryRow storage or a channel
 * list.
 */
#pragma once
// Profiles, favourite folders, Home, global search and the details of one item.
#include <QDialog>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/channel.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace zelvo {

class ProfilesFeature;

class ProfilesDialog : public QDialog {
    Q_OBJECT
public:
    ProfilesDialog(ProfilesFeature& feature, QWidget* parent = nullptr);
    // Set by the constructor; null only before construction finishes.
    QListWidget* list = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_use = nullptr;
    QPushButton* btn_delete = nullptr;
    void refill();

private:
    // Held by reference, so the feature must outlive the dialog.
    ProfilesFeature& f_;
};

class CollectionsDialog : public QDialog {
    Q_OBJECT
public:
    CollectionsDialog(ProfilesFeature& feature, QWidget* parent = nullptr);
    QListWidget* folders = nullptr;
    QListWidget* members = nullptr;
    QPushButton* btn_add_folder = nullptr;
    QPushButton* btn_delete_folder = nullptr;
    QPushButton* btn_add_current = nullptr;
    // With the default empty name, the first folder is selected.
    void refill_folders(const QString& select = {});
    void refill_members();

private:
    ProfilesFeature& f_;
};

// Rows of the library lists carry their channel (and resume position) in a side table.
struct LibraryRow {
    std::shared_ptr<const Channel> channel;
    // 0 starts playback from the beginning; only continue-watching rows carry a saved position.
    qint64 resume_ms = 0;
};

class HomeDialog : public QDialog {
    Q_OBJECT
public:
    // Per-tab row limit; kNowCap limits the Agora na TV tab, which queries the guide once per row.
    static constexpr int kTabCap = 300;
    static constexpr int kNowCap = 150;
    HomeDialog(ProfilesFeature& feature, QWidget* parent = nullptr);
    QTabWidget* tabs = nullptr;
    QListWidget* continue_list = nullptr;
    QListWidget* recent_list = nullptr;
    QListWidget* favorites_list = nullptr;
    QListWidget* most_list = nullptr;
    QListWidget* now_list = nullptr;

private:
    void activate(QListWidget* list, QListWidgetItem* item);
    ProfilesFeature& f_;
    // One table for all five tabs; each item's UserRole indexes into it.
    std::vector<LibraryRow> rows_;
};

class GlobalSearchDialog : public QDialog {
    Q_OBJECT
public:
    // Quiet time after the last keystroke before a search runs.
    static constexpr int kDelayMs = 180;
    // Most results one search shows.
    static constexpr std::size_t kCap = 600;
    GlobalSearchDialog(ProfilesFeature& feature, QWidget* parent = nullptr);
    QLineEdit* input = nullptr;
    QLabel* info = nullptr;
    QListWidget* list = nullptr;
    QPushButton* btn_play = nullptr;
    QPushButton* btn_details = nullptr;
    void refill();

signals:
    void refilled();

private:
    std::shared_ptr<const Channel> selected() const;
    ProfilesFeature& f_;
    QTimer delay_;
    ChannelList list_;  // the list the rows index
};

class MediaDetailsDialog : public QDialog {
    Q_OBJECT
public:
    MediaDetailsDialog(ProfilesFeature& feature, std::shared_ptr<const Channel> channel, QWidget* parent = nullptr);
    QLabel* poster = nullptr;
    QPlainTextEdit* text = nullptr;
    QPushButton* btn_play = nullptr;
    QPushButton* btn_tmdb = nullptr;
    void lookup();

signals:
    void lookup_finished();

private:
    ProfilesFeature& f_;
    std::shared_ptr<const Channel> channel_;
};

}  // namespace zelvo
