#pragma once
// The product's About window: what the player does, its version and "Fechar".
#include <QDialog>

namespace zelvo {

class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    // The rich-text page listing the features (tests read it).
    static QString page_html();
};

}  // namespace zelvo
