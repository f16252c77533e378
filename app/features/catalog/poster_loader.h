#pragma once
// Posters of the catalogue's cards: cached copies and local pictures are read and decoded on the
// shared pool; downloads go through the catalogue's own queue of at most four transfers, so a slow
// poster server never holds the pool that list loads need. A new page or closing cancels the rest.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <string>

#include "core/http.h"
#include "core/logos.h"

class QAbstractButton;

namespace zelvo::catalog_ui {

// Bytes as a poster scaled into 148 × 184 (aspect kept); null when they are no image.
QImage decode_poster(const QByteArray& bytes);

class PosterLoader : public QObject {
    Q_OBJECT
public:
    PosterLoader(logos::Origin origin, QThreadPool* shared_pool, QObject* parent = nullptr);
    ~PosterLoader() override;

    // Starts the card's poster; the image is set on the card when it arrives and the card still exists.
    void load(QAbstractButton* card, const std::string& logo);
    // Drops queued transfers and stops running ones; results still on their way are ignored.
    void cancel_all();

    // Downloads started so far (tests and benchmarks).
    int transfers_started() const { return transfers_.load(); }
    // Loads that ended, with a poster or without (tests: nothing more is on its way).
    int loads_ended() const { return ended_; }

signals:
    void poster_shown(QAbstractButton* card);

private:
    void download(QPointer<QAbstractButton> card, const std::string& url, std::uint64_t generation);
    void show(const QPointer<QAbstractButton>& card, const QImage& image, std::uint64_t generation);

    logos::Origin origin_;
    QThreadPool* shared_pool_;
    QThreadPool transfers_pool_;
    std::shared_ptr<http::CancelToken> cancel_;
    std::uint64_t generation_ = 0;
    std::atomic<int> transfers_{0};
    int ended_ = 0;
};

}  // namespace zelvo::catalog_ui
