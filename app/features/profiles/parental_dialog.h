/*
 * Declares two dialogs. PinDialog is a PIN entry box, and value() reads what was typed into its
 * input field. ParentalDialog is the child-mode editor, built around a ProfilesFeature and
 * exposing its widgets as public members. Its group and channel choices collect in `working` until
 * save_and_hide runs.
 */
#pragma once
// The PIN box and the child-mode dialog: groups and channels to hide, the PIN, save and hide.
#include <QDialog>
#include <set>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QComboBox;
class QPushButton;

namespace zelvo {

class ProfilesFeature;

class PinDialog : public QDialog {
    Q_OBJECT
public:
    // The title and prompt default to a Portuguese PIN request, so callers asking for a new PIN
    // pass their own text.
    explicit PinDialog(QWidget* parent, const QString& title = QStringLiteral("PIN"),
                       const QString& prompt = QStringLiteral("Digite o PIN:"));
    QString value() const;
    QLineEdit* input = nullptr;
};

class ParentalDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kChannelCap = 1200;
    ParentalDialog(ProfilesFeature& feature, QWidget* parent = nullptr);

    QLabel* summary = nullptr;
    QLineEdit* group_search = nullptr;
    QListWidget* group_list = nullptr;
    QPushButton* btn_block_groups = nullptr;
    QPushButton* btn_unblock_groups = nullptr;
    QComboBox* channel_group = nullptr;
    QLineEdit* channel_search = nullptr;
    QListWidget* channel_list = nullptr;
    QLabel* channel_info = nullptr;
    QPushButton* btn_block_channels = nullptr;
    QPushButton* btn_unblock_channels = nullptr;
    QPushButton* btn_pin = nullptr;
    QPushButton* btn_activate = nullptr;
    QPushButton* btn_save = nullptr;
    std::set<std::string> working;  // blocked URLs until saved

    void refresh_summary();
    void fill_groups();
    void fill_channels();
    void save_and_hide();

private:
    // Held by reference, so the dialog must not outlive the feature that created it.
    ProfilesFeature& f_;
    std::vector<QString> groups_;
};

}  // namespace zelvo
