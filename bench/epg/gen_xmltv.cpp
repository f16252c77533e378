// Deterministic XMLTV guide for benchmarks: gen_xmltv CHANNELS DAYS OUT [--gzip]
// Mixed time-zone offsets, accents, entities, several display names, optional children and
// programmes without stop, the same bytes for the same arguments.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Global generator state with a fixed seed, so every run makes the same sequence of draws. Any
// added or reordered `next_rand()` call shifts all later output, which changes the generated bytes
// for the same arguments.
std::uint64_t rng_state = 0x9E3779B97F4A7C15ULL;
std::uint32_t next_rand() {
    // One 64-bit linear congruential step that wraps modulo 2^64. The result is the top 31 bits of
    // the new state, taken by the shift of 33.
    rng_state = rng_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(rng_state >> 33);
}

const char* const kWords[] = {
    "Notícias", "Futebol", "ao", "vivo", "Novela", "das", "nove", "Ação", "Câmera", "Programação",
    "Infantil", "Jornal", "da", "Manhã", "Série", "Documentário", "Música", "São", "Paulo",
    "Brasil", "Copa", "Tempo", "Esporte", "Cinema", "Clássicos", "Educação", "Saúde", "Economia",
    "Política", "Cultura", "Viagem", "Culinária", "Receitas", "Vovó", "Ciência", "Tecnologia"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#233;", "&#x00E7;", "&apos;"};
// Offsets are appended to the stamp digits as plain text. Some entries put a space before the sign
// and some do not, so the parser sees both forms.
const char* const kOffsets[] = {" +0000", " -0300", "+0100", " +0530", " -0500", "", " -0200"};

// Appends `count` random words separated by single spaces. Each word has a 1-in-11 chance of an
// entity stuck directly after it, picked from the seven in `kEntities`.
void words(std::string& out, int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += kWords[next_rand() % kWordCount];
        if (next_rand() % 11 == 0) out += kEntities[next_rand() % 7];
    }
}

// The digits are always the UTC time of `t`; the offset is only appended text. A parser that
// honours the offset therefore reads an instant shifted by that offset.
void stamp(std::string& out, std::time_t t, const char* offset) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    out += buf;
    out += offset;
}

class Sink {
public:
    // Exactly one of `gz_` or `file_` is opened. The "6" in the gzip mode string is the zlib
    // compression level.
    Sink(const char* path, bool gzip) {
        if (gzip) gz_ = gzopen(path, "wb6");
        else file_ = std::fopen(path, "wb");
        if (gz_ == nullptr && file_ == nullptr) {
            std::perror(path);
            std::exit(1);
        }
    }
    // Batches output: nothing is written until the buffer reaches 4 MiB (4 << 20 = 4,194,304
    // bytes) unless `force` is set. A written buffer is cleared, so the caller keeps appending to
    // the same string.
    void write(std::string& buf, bool force = false) {
        if (!force && buf.size() < (4u << 20)) return;
        if (gz_ != nullptr) gzwrite(gz_, buf.data(), static_cast<unsigned>(buf.size()));
        else std::fwrite(buf.data(), 1, buf.size(), file_);
        buf.clear();
    }
    // `gzclose` writes the gzip trailer. Without it a `--gzip` output would be truncated.
    ~Sink() {
        if (gz_ != nullptr) gzclose(gz_);
        if (file_ != nullptr) std::fclose(file_);
    }

private:
    gzFile gz_ = nullptr;
    std::FILE* file_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("uso: gen_xmltv CANAIS DIAS SAIDA [--gzip]\n", stderr);
        return 2;
    }
    const int channels = std::atoi(argv[1]);
    const int days = std::atoi(argv[2]);
    // `--gzip` is only recognised as the fourth argument; anything after it is ignored.
    const bool gzip = argc > 4 && std::strcmp(argv[4], "--gzip") == 0;
    Sink sink(argv[3], gzip);
    std::string buf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                      "<tv generator-info-name=\"zelvo-bench\">\n";
    for (int c = 0; c < channels; ++c) {
        buf += "  <channel id=\"canal" + std::to_string(c) + ".br\">\n";
        buf += "    <display-name lang=\"pt\">Canal " + std::to_string(c) + " HD</display-name>\n";
        // Every third channel (0, 3, 6, …) gets a second, upper-case display name.
        if (c % 3 == 0) buf += "    <display-name>CANAL " + std::to_string(c) + "</display-name>\n";
        buf += "    <icon src=\"http://logos.example/" + std::to_string(c) + ".png\"/>\n  </channel>\n";
    }
    const std::time_t base = 1704067200;  // 2024-01-01 00:00 UTC
    for (int c = 0; c < channels; ++c) {
        // The offset follows `c % 7`, so channels 0, 7, 14 and so on share the same zone text.
        const char* offset = kOffsets[c % 7];
        std::time_t t = base;
        // Only the start is checked against the end, so the last programme of a channel can stop
        // past `days` days.
        while (t < base + days * 86400) {
            // Lengths run from 900 to 7200 seconds in 15-minute steps.
            const std::time_t len = 900 * (1 + static_cast<std::time_t>(next_rand() % 8));
            buf += "  <programme start=\"";
            stamp(buf, t, offset);
            // About 1 programme in 20 is written without a stop attribute.
            if (next_rand() % 20 != 0) {
                buf += "\" stop=\"";
                stamp(buf, t + len, offset);
            }
            buf += "\" channel=\"canal" + std::to_string(c) + ".br\">\n    <title lang=\"pt\">";
            words(buf, 2 + static_cast<int>(next_rand() % 4));
            buf += "</title>\n";
            if (next_rand() % 3 == 0) {
                buf += "    <sub-title>";
                words(buf, 3);
                buf += "</sub-title>\n";
            }
            buf += "    <desc lang=\"pt\">";
            words(buf, 12 + static_cast<int>(next_rand() % 20));
            buf += "</desc>\n    <category lang=\"pt\">";
            words(buf, 1);
            buf += "</category>\n";
            if (next_rand() % 4 == 0) buf += "    <rating system=\"ClassInd\"><value>12</value></rating>\n";
            buf += "  </programme>\n";
            // Flushes only once 4 MiB have built up, which keeps memory flat for large guides.
            sink.write(buf);
            t += len;
        }
    }
    buf += "</tv>\n";
    // The forced write sends whatever is below the 4 MiB threshold, including the closing tag.
    sink.write(buf, true);
    return 0;
}
