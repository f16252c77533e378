// Openers of windows that other components build: the checks and messages that come first.
#include <QMessageBox>

#include "core/app_log.h"
#include "ui/error_text.h"
#include "ui/main_window/main_window.h"

namespace zelvo {

// Prefers what is playing over the list selection: if current_channel is set, the details show it
// even when a different row is selected. The selection counts only when nothing is current. With
// neither, a notice is shown and nothing opens.
void MainWindow::open_current_media_details() {
    auto channel = current_channel ? current_channel : _selected_channel();
    if (!channel) {
        QMessageBox::information(this, QStringLiteral("Detalhes"),
                                 QStringLiteral("Selecione ou reproduza um canal, filme ou episódio primeiro."));
        return;
    }
    _open_media_details(channel);
}

// Only the mode "movies" gets the movie wording; any other value is worded as series. Only the
// language "en" gets English; any other value falls back to Portuguese. A null or empty channel
// list stops before the catalog window is tried.
void MainWindow::open_media_catalog(const QString& mode) {
    const bool en = language == QLatin1String("en");
    const bool movies = mode == QLatin1String("movies");
    const QString title = QStringLiteral("ZELVO Stream Player");
    if (!channels || channels->empty()) {
        QMessageBox::information(this, title,
                                 en ? QStringLiteral("Load a playlist first to browse Movies and Series.")
                                    : QStringLiteral("Carregue uma lista primeiro para visualizar Filmes e Séries."));
        return;
    }
    try {
        // A non-zero result ends here with no message. Only zero leads on to the notice that no
        // content of that kind was identified.
        if (_open_catalog_window(mode) != 0) return;
        const QString kind = en ? (movies ? QStringLiteral("movies") : QStringLiteral("series"))
                                : (movies ? QStringLiteral("filmes") : QStringLiteral("séries"));
        QMessageBox::information(
            this, title,
            en ? QStringLiteral("No %1 content was identified in this playlist.\n\n"
                                "The playlist is loaded, but its groups/URLs do not contain recognizable VOD markers.")
                     .arg(kind)
               : QStringLiteral("Nenhum conteúdo de %1 foi identificado nesta lista.\n\n"
                                "A lista está carregada, mas os grupos/URLs não possuem marcadores reconhecíveis de VOD.")
                     .arg(kind));
    } catch (...) {
        // Any exception is caught. It is logged under a fixed step name, and its description is
        // then shown in the error box.
        const auto error = std::current_exception();
        _write_runtime_error(QStringLiteral("abertura do catalogo filmes/series"), error);
        const auto detail = QString::fromStdString(describe_exception(error));
        QMessageBox::critical(
            this, title,
            en ? QStringLiteral("The catalog could not be opened.\n\nDetail: %1\n\nThe error was saved to runtime_error.log.")
                     .arg(detail)
               : QStringLiteral("Não foi possível abrir o catálogo.\n\nDetalhe: %1\n\nO erro foi registrado em runtime_error.log.")
                     .arg(detail));
    }
}

void MainWindow::open_epg_grid() {
    // Without programmes the guide window is not tried at all. If the new guide window throws, the
    // error is logged and the legacy grid opens instead, so the user still gets a grid.
    if (!_guide_has_programmes()) {
        QMessageBox::information(this, QStringLiteral("Guia"),
                                 QStringLiteral("O guia (EPG) ainda não foi carregado.\n"
                                                "Ele é detectado automaticamente pela lista ou configurado com a tecla G."));
        return;
    }
    try {
        _open_guide_window();
    } catch (...) {
        app_log::log_exception(app_log::Level::Error, "Guia novo falhou; abrindo a grade antiga", std::current_exception());
        _open_legacy_epg_grid();
    }
}

}  // namespace zelvo
