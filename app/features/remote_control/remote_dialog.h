#pragma once
// The phone remote's window: the QR of the address, the address itself, the tip and the on/off
// button. Opening it starts the server; closing it leaves the server running.
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace zelvo::remote {

class RemoteServer;

// A QR code of text as PNG bytes: level M, 8 px per module, quiet zone of 2 modules, #03101A on
// white. Empty when the text cannot be encoded.
QByteArray qr_png(const QString& text);

class RemoteDialog : public QDialog {
    Q_OBJECT
public:
    using Encoder = std::function<QByteArray(const QString& text)>;
    RemoteDialog(RemoteServer& server, QWidget* parent, Encoder encoder = qr_png);

    void refresh();
    // The PNG on screen (empty while stopped or when the encoder failed).
    const QByteArray& png() const { return png_; }
    QLabel* image_label() const { return image_; }
    QLabel* address_label() const { return address_; }
    QPushButton* toggle_button() const { return toggle_; }
    QPushButton* close_button() const { return close_; }

private:
    void toggle();

    RemoteServer& server_;
    Encoder encoder_;
    QByteArray png_;
    QLabel* image_ = nullptr;
    QLabel* address_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace zelvo::remote
