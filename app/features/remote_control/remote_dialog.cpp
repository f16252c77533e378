/*
 * Shows the phone remote. qr_png draws a QR symbol of the server address into PNG bytes.
 * RemoteDialog arranges the image, the address, a tip and an on/off button around a RemoteServer.
 * The constructor starts the server on DEFAULT_PORT if it is not running. refresh rebuilds the
 * labels from the server's state, and toggle flips the server and then calls refresh.
 */
#include "features/remote_control/remote_dialog.h"

#include <qrencode.h>

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/remote_api.h"
#include "features/remote_control/remote_server.h"

namespace zelvo::remote {

// Each dark module, marked by the low bit of its data byte, is painted as an 8×8 block offset by
// the 2-module quiet zone. For example, a 25-module symbol gives (25 + 4) × 8 = 232 px per side.
QByteArray qr_png(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the bytes. A null result
    // means encoding failed.
    QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code) return {};
    constexpr int kScale = 8;
    constexpr int kQuiet = 2;
    const int modules = code->width;
    const int side = (modules + 2 * kQuiet) * kScale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb dark = qRgb(0x03, 0x10, 0x1A);
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            if (!(code->data[y * modules + x] & 1)) continue;
            for (int dy = 0; dy < kScale; ++dy) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine((y + kQuiet) * kScale + dy));
                for (int dx = 0; dx < kScale; ++dx) line[(x + kQuiet) * kScale + dx] = dark;
            }
        }
    // The symbol is freed before the PNG save, so the early return on a failed save does not leak
    // it.
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed PNG save yields empty bytes, which refresh treats the same as an encoding failure.
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

RemoteDialog::RemoteDialog(RemoteServer& server, QWidget* parent, Encoder encoder)
    : QDialog(parent), server_(server), encoder_(std::move(encoder)) {
    setObjectName(QStringLiteral("remote_dialog"));
    setWindowTitle(QStringLiteral("Controle remoto pelo celular"));
    setModal(true);
    resize(420, 560);
    auto* layout = new QVBoxLayout(this);
    image_ = new QLabel(this);
    image_->setObjectName(QStringLiteral("remote_qr"));
    image_->setAlignment(Qt::AlignCenter);
    image_->setWordWrap(true);
    layout->addWidget(image_, 1);
    address_ = new QLabel(this);
    address_->setObjectName(QStringLiteral("remote_address"));
    address_->setAlignment(Qt::AlignCenter);
    address_->setWordWrap(true);
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(address_);
    auto* tip = new QLabel(
        QStringLiteral("Aponte a câmera do celular para o QR code (o celular precisa estar no mesmo Wi-Fi).\n"
                       "Na primeira vez o Windows pode pedir permissão no firewall: clique em \"Permitir\" "
                       "para redes privadas."),
        this);
    tip->setWordWrap(true);
    layout->addWidget(tip);
    auto* row = new QHBoxLayout;
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("remote_toggle"));
    close_ = new QPushButton(QStringLiteral("Fechar"), this);
    close_->setObjectName(QStringLiteral("remote_close"));
    row->addWidget(toggle_);
    row->addWidget(close_);
    layout->addLayout(row);
    connect(toggle_, &QPushButton::clicked, this, &RemoteDialog::toggle);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    // Opening the dialog starts the server only when it is not already running.
    if (!server_.running()) server_.start(DEFAULT_PORT);
    refresh();
}

void RemoteDialog::refresh() {
    // Clears the old image and bytes first, so a stopped server or a failed encode never leaves a
    // stale QR.
    png_.clear();
    image_->setPixmap({});
    if (!server_.running()) {
        image_->setText(QStringLiteral("Controle remoto desligado."));
        address_->clear();
        toggle_->setText(QStringLiteral("Ligar"));
        return;
    }
    const QString url = server_.url();
    address_->setText(url);
    toggle_->setText(QStringLiteral("Desligar controle remoto"));
    QPixmap pixmap;
    if (encoder_) png_ = encoder_(url);
    // Empty encoder output and bytes that do not decode as PNG both fall back to a text hint. png_
    // is cleared in both cases, so png() reports the failure.
    if (png_.isEmpty() || !pixmap.loadFromData(png_, "PNG")) {
        png_.clear();
        image_->setText(QStringLiteral("(QR code indisponível — digite o endereço abaixo no navegador do celular)"));
        return;
    }
    // Clears any fallback text left by an earlier failed refresh.
    image_->setText({});
    image_->setPixmap(pixmap);
}

void RemoteDialog::toggle() {
    // Flips the server's state, then refresh brings every label in line with the new state.
    if (server_.running()) server_.stop();
    else server_.start(DEFAULT_PORT);
    refresh();
}

}  // namespace zelvo::remote
