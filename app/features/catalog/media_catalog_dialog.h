/*
 * Declares the catalogue window and its poster card. Each MediaPosterButton carries an item number
 * and reports it through activated. The dialog keeps the catalogue shared and read only, along
 * with the list of item numbers that apply_filter leaves and the current page over that list. It
 * also holds the cards of that page, whose pictures the PosterLoader fills in. Playing leaves the
 * dialog only as a PlayRequest sent through play_requested.
 */
#pragma once
// The film or series catalogue: categories, search, a poster grid of 60 cards per page, the hero
// details and the episode window. Items come prepared; playing goes back to whoever opened it.
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/catalog/catalog.h"
#include "core/logos.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QGridLayout;
class QThreadPool;

namespace zelvo::host {
class Translator;
}

namespace zelvo {

namespace catalog_ui {
class PosterLoader;
}

// A card that emits its item number when activated; has_image turns true once an icon is set on
// it, which is how a loaded poster shows.
class MediaPosterButton : public QToolButton {
    Q_OBJECT
public:
    MediaPosterButton(std::size_t item, const QString& title, QWidget* parent = nullptr);
    std::size_t item() const { return item_; }
    bool has_image() const { return !icon().isNull(); }

signals:
    void activated(std::size_t item);

private:
    std::size_t item_;
};

class MediaCatalogDialog : public QDialog {
    Q_OBJECT
public:
    // What to play: a copy of the record (with the catalogue's extra keys) and, for an episode,
    // every episode of its series with the chosen one's position.
    struct PlayRequest {
        std::shared_ptr<const Channel> record;
        std::vector<Channel> episodes;
        std::optional<std::size_t> episode_index;
    };

    // Only a reference to the translator is kept, so it must outlive the dialog; the catalogue is
    // held through a shared pointer to const, so the dialog never changes it.
    MediaCatalogDialog(std::shared_ptr<const catalog::Catalog> catalog, host::Translator& translator,
                       logos::Origin origin, QThreadPool* pool, QWidget* parent = nullptr);
    ~MediaCatalogDialog() override;

    const std::vector<catalog::Item>& items() const { return catalog_->items; }
    const std::vector<std::size_t>& filtered() const { return filtered_; }
    int page() const { return page_; }
    int columns() const { return columns_; }
    // Returns a copy of the list of card pointers, not the cards themselves.
    std::vector<MediaPosterButton*> cards() const { return cards_; }
    catalog_ui::PosterLoader& posters() { return *posters_; }

    void apply_filter();
    void render_page();
    void previous_page();
    void next_page();
    void select_item(std::size_t item);
    void activate_item(std::size_t item);
    void play_selected();

signals:
    void play_requested(const zelvo::MediaCatalogDialog::PlayRequest& request);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString t(const char* portuguese) const;
    void build();
    int compute_columns() const;
    void relayout_if_needed();
    void open_episodes(std::size_t item);
    void play_film(std::size_t item);
    void play_episode(std::size_t item, std::size_t episode_row, QDialog* episodes_window);
    Channel catalogue_copy(const catalog::Item& item) const;

    std::shared_ptr<const catalog::Catalog> catalog_;
    host::Translator& translator_;
    bool movies_;
    std::vector<std::size_t> filtered_;
    int page_ = 0;
    std::optional<std::size_t> selected_;
    int columns_ = 0;
    QTimer relayout_timer_;
    // Starts null and posters() dereferences it without a check, so it must be set before
    // posters() is called.
    catalog_ui::PosterLoader* posters_ = nullptr;
    std::vector<MediaPosterButton*> cards_;

    QListWidget* categories_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* hero_title_ = nullptr;
    QLabel* hero_details_ = nullptr;
    QPushButton* watch_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_host_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* pager_ = nullptr;
};

}  // namespace zelvo
