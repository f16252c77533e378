#include "installer/testing/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace zelvo::install::testing {

namespace {

void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

}  // namespace

std::string deflate_raw(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

ZipBuilder& ZipBuilder::file(std::string name, std::string data, uint16_t method) {
    ZipItem item;
    item.name = std::move(name);
    item.data = std::move(data);
    item.method = method;
    return add(std::move(item));
}

ZipBuilder& ZipBuilder::dir(std::string name) {
    ZipItem item;
    item.name = std::move(name);
    item.method = 0;
    item.mode = 040755;
    return add(std::move(item));
}

ZipBuilder& ZipBuilder::add(ZipItem item) {
    items_.push_back(std::move(item));
    return *this;
}

std::string ZipBuilder::build() const {
    std::string out, central;
    for (const ZipItem& it : items_) {
        std::string payload = it.method == 8 ? deflate_raw(it.data) : it.data;
        uint32_t crc = it.crc.value_or(static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(it.data.data()), static_cast<uInt>(it.data.size()))));
        uint32_t size = it.uncompressed_size.value_or(static_cast<uint32_t>(it.data.size()));
        uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x800);
        put16(out, it.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<uint32_t>(payload.size()));
        put32(out, size);
        put16(out, static_cast<uint32_t>(it.name.size()));
        put16(out, 0);
        out += it.name;
        out += payload;

        put32(central, 0x02014b50);
        put16(central, (static_cast<uint32_t>(it.host) << 8) | 20);
        put16(central, 20);
        put16(central, 0x800);
        put16(central, it.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<uint32_t>(payload.size()));
        put32(central, size);
        put16(central, static_cast<uint32_t>(it.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, it.host == 3 ? it.mode << 16 : it.mode);
        put32(central, offset);
        central += it.name;
    }
    uint32_t dir_offset = static_cast<uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(items_.size()));
    put16(out, static_cast<uint32_t>(items_.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, dir_offset);
    put16(out, 0);
    return out;
}

std::vector<unsigned char> ZipBuilder::bytes() const {
    std::string s = build();
    return {s.begin(), s.end()};
}

}  // namespace zelvo::install::testing
