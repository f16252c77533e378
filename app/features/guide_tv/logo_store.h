#pragma once
// Channel logos of the open guide: resolved as channel browsing does, read from the logo disk
// cache or fetched on a private pool of at most six transfers, scaled once to 88 × 60. A failure
// is remembered and never asked again while the guide is open; closing cancels transfers and
// drops what they would still report.
#include <QObject>
#include <QPixmap>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/http.h"
#include "core/logos.h"

namespace zelvo::guide_ui {

class LogoStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFetches = 6;
    static constexpr int kWidth = 88;
    static constexpr int kHeight = 60;

    explicit LogoStore(logos::Origin origin, QObject* parent = nullptr);
    ~LogoStore() override;

    // The logo when known; null while it loads (a load starts) or when it failed.
    const QPixmap* get(const std::string& reference);
    int pending() const { return static_cast<int>(fetching_.size()); }
    // Cancels running transfers; nothing arrives afterwards.
    void close();

signals:
    // A logo arrived (or failed): repaint.
    void ready();

private:
    void arrived(const std::string& reference, const QImage& image);

    logos::Origin origin_;
    std::unordered_map<std::string, std::optional<QPixmap>> known_;
    std::unordered_set<std::string> fetching_;
    std::shared_ptr<http::CancelToken> cancel_;
    bool closed_ = false;
    // Cancelled transfers end within ~50 ms, so waiting for the pool on close stays short.
    QThreadPool pool_;
};

// Bytes as a logo scaled to fit 88 × 60; null when they are no image.
QImage decode_logo(const QByteArray& bytes);

}  // namespace zelvo::guide_ui
