/*
 * Turns EPG load failures into text. The msg functions build user messages. epg_error_report
 * rethrows the captured exception to name its kind in a one-line summary, removes path-like runs
 * that contain a query, and passes the result through redact_text. friendly_epg_error saves that
 * report to the error log and derives a short message from its markers.
 */
#include "core/epg/epg_errors.h"

#include <fstream>
#include <system_error>

#include "core/app_log.h"
#include "core/epg/epg_text.h"
#include "core/http.h"
#include "core/redact.h"

namespace zelvo::epg {

namespace msg {
std::string http_status(long code) {
    return "O servidor do EPG respondeu HTTP " + std::to_string(code) +
           ". Confirme a URL/XMLTV e as credenciais do provedor.";
}
std::string refused(std::string_view detail) {
    return "O servidor do EPG recusou ou derrubou a conexão. Abra o mesmo link no navegador: se "
           "também falhar, o provedor não libera o guia nesse endereço. (detalhe: " +
           std::string(detail) + ")";
}
std::string invalid_xml(std::string_view parser_error) {
    return "O conteúdo recebido não é um XMLTV válido (" + std::string(parser_error) +
           "). Os dados de EPG anteriores foram mantidos.";
}
std::string too_large(std::int64_t limit_bytes) {
    // The shift gives whole MiB rounded down, so 157,286,400 bytes shows as 150.
    return "O EPG recebido é grande demais (mais de " + std::to_string(limit_bytes >> 20) +
           " MB). Use uma fonte XMLTV menor ou filtrada pelo provedor.";
}
}  // namespace msg

namespace {

std::string last_line_of(std::exception_ptr error) {
    try {
        // Handlers are tried top to bottom, so the specific types must stay before std::exception.
        // The prefixes they write are the markers friendly_epg_error searches for.
        std::rethrow_exception(error);
    } catch (const EPGLoadError& e) {
        return std::string("EPGLoadError: ") + e.what();
    } catch (const EpgValueError& e) {
        return std::string("ValueError: ") + e.what();
    } catch (const http::HttpError& e) {
        return std::string("HttpError(") + http::kind_name(e.kind()) + "): " + e.what();
    } catch (const std::filesystem::filesystem_error& e) {
        // A missing file becomes FileNotFoundError; any other filesystem error becomes OSError.
        if (e.code() == std::errc::no_such_file_or_directory)
            return std::string("FileNotFoundError: ") + e.what();
        return std::string("OSError: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("Error: ") + e.what();
    } catch (...) {
        return "Error: erro desconhecido";
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string strip_path_queries(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/') {
            std::size_t end = i;
            while (end < text.size() && !is_blank(text[end])) ++end;
            if (text.substr(i, end - i).find('?') != std::string_view::npos) {
                if (out.ends_with("url: ")) out.resize(out.size() - 5);
                i = end;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

std::string epg_error_report(std::exception_ptr error) {
    return redact_text(strip_path_queries("Falha ao carregar o EPG\n" + last_line_of(error)));
}

std::string friendly_epg_error(const std::string& report, const std::filesystem::path& error_log) {
    try {
        // The log is truncated and written in binary. A failure is only logged, and the message is
        // still returned.
        std::ofstream out(error_log, std::ios::binary | std::ios::trunc);
        out << report;
        out.close();
        if (!out) throw std::runtime_error("escrita falhou: " + error_log.string());
    } catch (const std::exception&) {
        swallowed("friendly_epg_error");
    }
    const auto pos = report.rfind("EPGLoadError:");
    if (pos != std::string::npos) {
        // 13 is the length of "EPGLoadError:". The text after its last occurrence, up to the end
        // of that line and trimmed, is shown as is.
        const std::string_view rest = std::string_view(report).substr(pos + 13);
        return std::string(trim_text(rest.substr(0, rest.find('\n'))));
    }
    // Otherwise the first substring found, in this order, chooses the message.
    if (report.find("Timeout") != std::string::npos) return msg::FRIENDLY_TIMEOUT;
    if (report.find("HttpError") != std::string::npos) return msg::FRIENDLY_HTTP;
    if (report.find("FileNotFoundError") != std::string::npos) return msg::FRIENDLY_FILE;
    return msg::FRIENDLY_GENERIC;
}

}  // namespace zelvo::epg
