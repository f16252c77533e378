#include "core/redact.h"

#include <gtest/gtest.h>

using zelvo::redact_text;
using zelvo::redact_url;

TEST(Redact, UrlTable) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h.com/get.php?username=joao&password=123&type=m3u_plus",
         "http://h.com/get.php?username=***&password=***&type=m3u_plus"},
        {"http://joao:123@h.com:8080/list.m3u", "http://***@h.com:8080/list.m3u"},
        {"http://h.com:8080/live/joao/123/555.ts", "http://h.com:8080/live/***/***/555.ts"},
        {"http://h.com/movie/joao/123/9.mkv", "http://h.com/movie/***/***/9.mkv"},
        {"http://h.com/timeshift/joao/123/60/2024-01-01:10-00/5.ts",
         "http://h.com/timeshift/***/***/60/2024-01-01:10-00/5.ts"},
        {"http://h.com:80/joao/123/555", "http://h.com:80/***/***/555"},
        {"http://h.com/joao/123/555.m3u8?token=abc#x", "http://h.com/***/***/555.m3u8?token=***#x"},
        {"https://api.x/search?api_key=K&query=Ação", "https://api.x/search?api_key=***&query=Ação"},
        {"http://h/remote?t=codigo", "http://h/remote?t=***"},
        {"http://h.com/canais/news/hd.m3u8", "http://h.com/canais/news/hd.m3u8"},
        {"http://h.com/live/stream.m3u8", "http://h.com/live/stream.m3u8"},
        {"not a url", "not a url"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_url(c.in), c.out) << c.in;
}

TEST(Redact, FreeText) {
    EXPECT_EQ(redact_text("Falha ao baixar http://u:p@h/x?password=s (timeout); sync_token=abc, pin=1"),
              "Falha ao baixar http://***@h/x?password=*** (timeout); sync_token=***, pin=1");
    EXPECT_EQ(redact_text("'http://h/live/a/b/1.ts' e \"https://h/get.php?username=a\""),
              "'http://h/live/***/***/1.ts' e \"https://h/get.php?username=***\"");
    EXPECT_EQ(redact_text("x=1 y=2"), "x=1 y=2");
}
