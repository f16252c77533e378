#pragma once
// The layer over the central area while a list loads: a card with the title, the percentage, the
// message and a bar. While a task works the animation alone stops at the target (82); explicit
// percentages of the loading steps replace the animated value.
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace zelvo {

class LoadingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LoadingOverlay(QWidget* parent);
    void show_loading(const QString& message);
    void set_percent(int value, const QString& message = {});
    void raise_target(int value) { target_ = std::max(target_, value); }
    // Jumps to 100 with the message and hides 220 ms later; at once when `immediately`.
    void hide_loading(const QString& message, bool immediately = false);
    int percent() const { return percent_; }
    QString message() const;
    QString percent_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    void reset();
    QLabel* title_;
    QLabel* percent_label_;
    QLabel* message_label_;
    QProgressBar* bar_;
    QTimer* anim_;
    int percent_ = 0;
    int target_ = 0;
    int hide_serial_ = 0;
};

}  // namespace zelvo
