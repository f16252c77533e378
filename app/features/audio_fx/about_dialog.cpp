/*
 * Builds the About window: a header with the brand picture, the product name, the version line
 * filled from APP_VERSION and two tag lines, then a read-only rich-text page made by page_html,
 * and a bottom row with a close button. page_html is static and builds its HTML from constant data
 * alone, so the same page can be produced without a window; the constructor only loads it into the
 * QTextBrowser. Every widget is handed to a layout that ends up under the dialog's root layout, so
 * Qt parenting makes the dialog delete them all.
 */
#include "features/audio_fx/about_dialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/version.h"
#include "ui/app_paths.h"

namespace zelvo {

QString AboutDialog::page_html() {
    // Each section pairs a heading with its bullet items; the initializer lists point at string
    // literals, so nothing here needs freeing.
    struct Section {
        const char* title;
        std::initializer_list<const char*> items;
    };
    const Section sections[] = {
        {"TV, filmes e séries",
         {"Listas M3U/M3U8 por endereço ou arquivo, várias listas salvas e troca rápida.",
          "Canais ao vivo por grupo, busca, favoritos e logos dos canais.",
          "Filmes e séries da lista em catálogos com pôsteres."}},
        {"Player principal",
         {"Reprodução com o VLC (libVLC 3), tela inteira, formatos de tela e barra de tempo para "
          "filmes.",
          "Pausar, continuar, parar, volume com ganho extra até 200%."}},
        {"Picture-in-picture",
         {"Um segundo canal numa janela flutuante, com motor próprio e favoritos próprios."}},
        {"Guia de programação",
         {"Guia XMLTV detectado pela lista ou configurado, agora/próximo e grade de programação."}},
        {"Áudio e imagem",
         {"Equalizador de 10 bandas com presets, tons, realce de diálogo, nivelador de volume, "
          "palco sonoro "
          "e mono, aplicados ao vivo sem reabrir o canal.",
          "Formato de saída (estéreo, Dolby Surround, multicanal, passthrough), dispositivo de "
          "saída, faixa "
          "de áudio, sincronia do som por canal.",
          "Brilho, contraste, saturação, gamma e matiz com presets."}},
        {"Controle parental", {"Grupos e conteúdos ocultos protegidos por PIN."}},
        {"Listas e cache",
         {"Listas guardadas em cache local para abrir rápido; tudo fica na pasta de dados do "
          "usuário."}},
        {"Instalação no Windows",
         {"Instalador offline com verificação de cada componente, atalhos e desinstalação pelo "
          "Windows."}},
        {"Atalhos",
         {"F11 tela inteira, Esc sai da tela inteira, Ctrl+Q fecha, Ctrl+T teste de canais, Ctrl+G "
          "guia."}},
        {"Privacidade",
         {"Senhas e tokens ficam protegidos para o seu usuário e nunca vão para os registros."}},
    };
    // The page is built by appending one h3 and one ul per section, in array order, so the page
    // follows the order of the sections above.
    QString html = QStringLiteral("<html><body style='color:#EAF7FF'>");
    for (const auto& s : sections) {
        // The title is decoded from UTF-8 so accented text survives, and is inserted as given.
        html +=
            QStringLiteral("<h3 style='color:#8FD3FF'>%1</h3><ul>").arg(QString::fromUtf8(s.title));
        // Items pass through toHtmlEscaped, so a '<' or '&' inside an item shows as text rather
        // than being read as markup.
        for (const char* item : s.items)
            html += QStringLiteral("<li>%1</li>").arg(QString::fromUtf8(item).toHtmlEscaped());
        html += QStringLiteral("</ul>");
    }
    return html + QStringLiteral("</body></html>");
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About / Sobre — ZELVO Stream Player"));
    resize(840, 700);
    setMinimumSize(720, 590);
    setStyleSheet(QStringLiteral(
        "QDialog{background:#0B1722;color:#EAF7FF;} QLabel{color:#EAF7FF;}"
        "QTextBrowser{background:#07111A;border:1px solid #1E4A66;border-radius:8px;}"));
    auto* root = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("about_icon"));
    // The SVG is rendered through QIcon at 112 by 112 pixels; app_paths::asset turns the file name
    // into the path of the app's asset.
    picture->setPixmap(
        QIcon(app_paths::asset(QStringLiteral("zelvo_brand_full_visible.svg"))).pixmap(112, 112));
    header->addWidget(picture);
    auto* lines = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("ZELVO STREAM PLAYER"));
    name->setStyleSheet(QStringLiteral("font-size:24px;font-weight:bold;color:#8FD3FF;"));
    // The version number comes from the APP_VERSION macro, put in place of %1.
    auto* version =
        new QLabel(QStringLiteral("Windows 10/11 • v%1 • Premium Native Edition").arg(APP_VERSION));
    version->setObjectName(QStringLiteral("about_version"));
    auto* line = new QLabel(
        QStringLiteral("TV • Filmes • Séries • EPG • PiP • Favoritos • Controle Parental"));
    auto* badge = new QLabel(QStringLiteral("C++ • Qt 6 • libVLC 3"));
    badge->setStyleSheet(QStringLiteral("color:#7DE7FF;font-weight:bold;"));
    for (auto* l : {name, version, line, badge}) lines->addWidget(l);
    // Stretch 1 gives the text column all the width the picture leaves.
    header->addLayout(lines, 1);
    root->addLayout(header);
    auto* page = new QTextBrowser;
    page->setObjectName(QStringLiteral("about_page"));
    // Links in the page open in the system browser instead of navigating inside the text browser.
    page->setOpenExternalLinks(true);
    page->setHtml(page_html());
    // Stretch 1 gives the feature page all spare height; the header and the button row keep their
    // natural size.
    root->addWidget(page, 1);
    auto* close = new QPushButton(QStringLiteral("Fechar"));
    close->setObjectName(QStringLiteral("about_close"));
    // accept ends exec() in the caller with an accepted result.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    root->addLayout(row);
}

}  // namespace zelvo
