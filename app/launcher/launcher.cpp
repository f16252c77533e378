/*
 * Runs the player, turns a nonzero exit status or an escaping exception into a text report, writes
 * it to the start-up error file, and shows its tail through the show_box callback. Any report from
 * an earlier run is deleted first, so the file only exists after a failed run. run returns 0 in
 * every case.
 */
#include "launcher/launcher.h"

#include <filesystem>
#include <fstream>

#include "core/version.h"
#include "ui/error_text.h"

namespace zelvo::launcher {
namespace {

// Catches every exception so that a report that cannot be written never hides the original
// failure.
void write_report(const std::filesystem::path& file, const std::string& report) noexcept {
    try {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << report;
    } catch (...) {
    }
}

}  // namespace

// Walks back from the end and counts only lead bytes. For "aé" (bytes 'a', 0xC3, 0xA9) with count
// 1, 0xA9 is passed over, 0xC3 makes seen 1, and substr(1) returns "é".
std::string tail_chars(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    std::size_t pos = text.size();
    while (pos > 0 && seen < count) {
        --pos;
        // Continuation bytes (10xxxxxx) belong to the code point that starts before them.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) ++seen;
    }
    return text.substr(pos);
}

QString build_message(const std::string& report, const std::filesystem::path& report_file) {
    // An empty report gets a fixed text so the box is never left without a diagnosis.
    const std::string tail = report.empty() ? std::string("Erro sem detalhes.") : tail_chars(report, kTailChars);
    return QStringLiteral("ZELVO Stream Player v%1 encontrou um erro durante a inicialização ou execução.")
               .arg(QLatin1String(APP_VERSION)) +
           QStringLiteral("\n\nDIAGNÓSTICO:\n") + QString::fromUtf8(tail) + QStringLiteral("\n\nLog completo:\n") +
           QString::fromStdString(report_file.string());
}

int run(const Options& options) {
    const auto report_file = options.data_folder / kStartupErrorFile;
    std::string report;
    try {
        std::error_code ignored;
        std::filesystem::remove(report_file, ignored);
        std::filesystem::current_path(options.base_folder);
        // A status of 0 returns before any report is written; the old report has already been
        // removed above.
        const int status = options.run_player();
        if (status == 0) return 0;
        report = "O player terminou de forma anormal com o codigo de saida " + std::to_string(status) + ".\n";
    } catch (...) {
        report = "Erro durante a inicializacao ou execucao do player:\n" + describe_exception(std::current_exception()) + "\n";
    }
    write_report(report_file, report);
    try {
        // Exceptions from the box are swallowed because the report is already on disk.
        if (options.show_box) options.show_box(QString::fromLatin1(kBoxTitle), build_message(report, report_file));
    } catch (...) {
    }
    return 0;
}

}  // namespace zelvo::launcher
