/*
 * Collects archive entries through chained calls and turns them into bytes only in build, which
 * passes each entry to ZipWriter as one record in the order added. Method 8 data is deflated
 * there, and CRC and size come from the real data unless the item overrides them.
 */
#include "installer/testing/zip_builder.h"

#include "installer/core/zip_writer.h"

namespace zelvo::install::testing {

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
    ZipWriter writer;
    for (const ZipItem& it : items_) {
        ZipRecord r;
        r.name = it.name;
        r.payload = it.method == 8 ? deflate_raw(it.data) : it.data;
        r.method = it.method;
        r.host = it.host;
        // Unix hosts keep the mode in the high 16 bits, so a directory's 040755 becomes 040755 <<
        // 16. Other hosts store it unchanged.
        r.external_attrs = it.host == 3 ? it.mode << 16 : it.mode;
        r.crc32 = it.crc.value_or(crc32_of(it.data));
        r.uncompressed_size = it.uncompressed_size.value_or(static_cast<uint32_t>(it.data.size()));
        writer.add_record(r);
    }
    return writer.finish();
}

std::vector<unsigned char> ZipBuilder::bytes() const {
    std::string s = build();
    return {s.begin(), s.end()};
}

}  // namespace zelvo::install::testing
