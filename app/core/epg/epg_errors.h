#pragma once
// Guide failures. An EPGLoadError's message is shown to the user word for word (never holding
// credentials); anything else becomes one of the generic texts of friendly_epg_error.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelvo::epg {

class EPGLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A start/stop value that is no valid date-time: fails the whole load with the generic text.
class EpgValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace msg {
inline constexpr const char* NO_SOURCE = "Configure uma URL ou arquivo XMLTV.";
inline constexpr const char* TIMEOUT =
    "O servidor do EPG demorou demais para responder. Tente novamente mais tarde.";
inline constexpr const char* EMPTY_REPLY =
    "O servidor do EPG respondeu sem nenhum conteúdo. O provedor pode não oferecer guia de "
    "programação nesse endereço.";
inline constexpr const char* M3U_AS_GUIDE =
    "Esta URL é da lista de canais (M3U), não do guia de programação. Use o link XMLTV do "
    "provedor (normalmente termina em xmltv.php).";
inline constexpr const char* FILE_NOT_FOUND = "O arquivo XMLTV configurado não foi encontrado.";
inline constexpr const char* FILE_UNREADABLE = "Não foi possível ler o arquivo XMLTV selecionado.";
inline constexpr const char* NO_PAYLOAD = "O servidor do EPG não retornou conteúdo.";
inline constexpr const char* SHORT_PAYLOAD =
    "O servidor do EPG retornou uma resposta vazia ou incompleta.";
inline constexpr const char* BAD_GZIP =
    "O EPG foi recebido compactado, mas o arquivo GZIP está corrompido.";
inline constexpr const char* HTML =
    "A URL do EPG retornou uma página HTML em vez de XMLTV. Verifique se a URL/XMLTV do provedor "
    "está correta e ainda está ativa.";
inline constexpr const char* JSON =
    "A URL do EPG retornou JSON em vez de XMLTV. Use a URL específica de XMLTV/EPG fornecida "
    "pelo provedor.";
inline constexpr const char* NOT_XMLTV =
    "O conteúdo recebido não parece ser XMLTV. A URL pode ter expirado, exigir autenticação ou "
    "estar retornando outro tipo de arquivo.";
inline constexpr const char* NO_TV_ROOT =
    "Foi recebido XML, mas ele não possui a estrutura XMLTV esperada (<tv>). Confirme a URL de "
    "EPG/XMLTV do provedor.";
inline constexpr const char* NO_PROGRAMS =
    "O XMLTV foi aberto, mas não contém programas válidos. Tente atualizar novamente ou confirme "
    "a fonte de EPG com o provedor.";
inline constexpr const char* FRIENDLY_TIMEOUT =
    "O servidor do EPG demorou demais para responder. Tente novamente em alguns minutos.";
inline constexpr const char* FRIENDLY_HTTP =
    "Não foi possível acessar o servidor do EPG. Verifique a Internet e a URL XMLTV.";
inline constexpr const char* FRIENDLY_FILE =
    "O arquivo XMLTV configurado não foi encontrado. Selecione o arquivo novamente.";
inline constexpr const char* FRIENDLY_GENERIC =
    "Não foi possível carregar o EPG. Os dados anteriores, se existirem, foram preservados. "
    "Detalhes técnicos foram salvos em epg_error.log.";

std::string http_status(long code);
std::string refused(std::string_view detail);
std::string invalid_xml(std::string_view parser_error);
// The guide is bigger than we accept (downloaded or decompressed).
std::string too_large(std::int64_t limit_bytes);
}  // namespace msg

// Deletes every run of non-blank characters that starts with "/" and has a "?" further on, with
// a "url: " right before it (paths with queries carry provider credentials).
std::string strip_path_queries(std::string_view text);

// Technical report of a failure (type name and message on the last line, credentials redacted).
std::string epg_error_report(std::exception_ptr error);
// Writes the report to error_log (failure swallowed) and picks the text the user sees.
std::string friendly_epg_error(const std::string& report, const std::filesystem::path& error_log);

}  // namespace zelvo::epg
