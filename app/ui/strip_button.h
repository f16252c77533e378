#pragma once
// A control-strip button whose caption may begin with a symbol ("⏸ Pausar"). Many fonts lack those
// symbols, so the symbol is drawn as a picture and the rest as text; the caption itself (and so
// translation and accessibility) stays as written.
#include <QPushButton>

namespace zelvo {

class StripButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    // The picture for a caption's leading symbol, or an empty path when it has none.
    static QString symbol_picture(const QString& caption, QString* rest = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zelvo
