/*
 * Maps a caption's leading symbol to an SVG asset, then paints the button with that picture as its
 * icon and the rest of the caption as its text.
 */
#include "ui/strip_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <array>
#include <utility>

#include "ui/app_paths.h"

namespace zelvo {

QString StripButton::symbol_picture(const QString& caption, QString* rest) {
    static const std::array<std::pair<const char*, const char*>, 11> kSymbols{{
        {"▶", "play"}, {"⏸", "pause"}, {"■", "stop"}, {"●", "record"}, {"⏭", "go_live"}, {"★", "favorite"},
        {"▣", "picture"}, {"⛶", "fullscreen"}, {"↙", "exit_fullscreen"}, {"🔊", "audio"}, {"✕", "close"},
    }};
    for (const auto& [symbol, picture] : kSymbols) {
        const QString s = QString::fromUtf8(symbol);
        if (!caption.startsWith(s)) continue;
        // The symbol must end the caption or be followed by a space, so "▶x" is left as plain
        // text. The first match in table order wins.
        if (caption.size() > s.size() && caption.at(s.size()) != QLatin1Char(' ')) continue;
        if (rest) *rest = caption.mid(s.size()).trimmed();
        return app_paths::asset(QStringLiteral("strip/%1.svg").arg(QLatin1String(picture)));
    }
    if (rest) *rest = caption;
    return {};
}

void StripButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QString rest;
    const QString picture = symbol_picture(option.text, &rest);
    // Only the painted copy of the option changes, so text() still returns the full caption. The
    // icon is square and at least 12 pixels on a side.
    if (!picture.isEmpty()) {
        option.text = rest;
        option.icon = QIcon(picture);
        const int side = std::max(12, fontMetrics().height());
        option.iconSize = QSize(side, side);
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace zelvo
