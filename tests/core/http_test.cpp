#include "core/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/http_server.h"

using namespace zelvo;
using namespace zelvo::test;
using http::HttpError;
using Clock = std::chrono::steady_clock;

namespace {

http::Request get(const std::string& url) {
    http::Request r;
    r.url = url;
    r.connect_timeout = std::chrono::seconds(5);
    r.read_timeout = std::chrono::seconds(5);
    return r;
}

HttpError::Kind kind_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const HttpError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Kind::Network;
}

std::string big_text(size_t n) {
    std::string s;
    while (s.size() < n) s += "#EXTINF:-1,Canal " + std::to_string(s.size()) + "\nhttp://x/1.ts\n";
    return s;
}

}  // namespace

TEST(Http, ContentEncodingsAreDecoded) {
    std::string text = big_text(200000);
    TestHttpServer server([&](const TestRequest& req, TestConnection& c) {
        if (req.target == "/gzip")
            c.send(http_response(200, gzip_bytes(text), {{"Content-Encoding", "gzip"}}));
        else if (req.target == "/deflate")
            c.send(http_response(200, deflate_bytes(text), {{"Content-Encoding", "deflate"}}));
        else
            c.send(http_response(200, text));
    });
    auto& client = http::shared_client();
    for (const char* path : {"/plain", "/gzip", "/deflate"}) {
        auto r = client.fetch(get(server.url(path)));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, text) << path;
    }
    // An Accept-Encoding chosen by the caller is sent as given and still decoded.
    auto req = get(server.url("/gzip"));
    req.headers = {{"Accept-Encoding", "gzip"}, {"X-Test", "1"}};
    EXPECT_EQ(client.fetch(req).body, text);
    auto sent = server.requests().back();
    EXPECT_EQ(sent.header("Accept-Encoding"), "gzip");
    EXPECT_EQ(sent.header("X-Test"), "1");
    // Raw mode hands the encoded bytes over.
    req.decode_content = false;
    EXPECT_EQ(client.fetch(req).body, gzip_bytes(text));
}

TEST(Http, RedirectsOnlyToHttpAndHttps) {
    TestHttpServer server([](const TestRequest& req, TestConnection& c) {
        if (req.target == "/to-ftp")
            c.send(http_response(302, "", {{"Location", "ftp://127.0.0.1/list.m3u"}}));
        else if (req.target == "/to-file")
            c.send(http_response(302, "", {{"Location", "file:///etc/passwd"}}));
        else if (req.target == "/hop")
            c.send(http_response(301, "", {{"Location", "/final"}}));
        else
            c.send(http_response(200, "chegou", {{"X-Final", "sim"}}));
    });
    auto r = http::shared_client().fetch(get(server.url("/hop")));
    EXPECT_EQ(r.body, "chegou");
    EXPECT_EQ(r.url, server.url("/final"));
    EXPECT_EQ(r.header("x-final"), "sim");
    EXPECT_EQ(r.headers.size(), 3u) << "only the final response's headers";
    for (const char* path : {"/to-ftp", "/to-file"})
        EXPECT_EQ(kind_of([&] { http::shared_client().fetch(get(server.url(path))); }), HttpError::Kind::Protocol);
    EXPECT_EQ(kind_of([] { http::shared_client().fetch(get("ftp://127.0.0.1/x")); }), HttpError::Kind::Protocol);
}

TEST(Http, StatusErrorsAndStreaming) {
    std::string text = big_text(300000);
    TestHttpServer server([&](const TestRequest& req, TestConnection& c) {
        if (req.target == "/missing") {
            c.send(http_response(404, "nada"));
            return;
        }
        c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        for (size_t i = 0; i < text.size(); i += 10000) {
            std::string part = text.substr(i, 10000);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            c.send(size + part + "\r\n");
        }
        c.send("0\r\n\r\n");
    });
    try {
        http::shared_client().fetch(get(server.url("/missing")));
        FAIL();
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Status);
        EXPECT_EQ(e.status(), 404);
        EXPECT_STREQ(e.what(), "HTTP 404");
    }
    auto req = get(server.url("/missing"));
    req.throw_on_http_error = false;
    EXPECT_EQ(http::shared_client().fetch(req).status, 404);

    std::string streamed;
    bool saw_headers = false;
    http::shared_client().stream(
        get(server.url("/list")),
        [&](const http::Response& r) {
            saw_headers = true;
            EXPECT_EQ(r.status, 200);
            EXPECT_FALSE(r.content_length.has_value());
            return true;
        },
        [&](std::string_view piece) {
            EXPECT_TRUE(saw_headers);
            streamed.append(piece);
            return true;
        });
    EXPECT_EQ(streamed, text);
}

TEST(Http, SizeCapStopsTheTransfer) {
    std::string text = big_text(3 << 20);
    TestHttpServer server([&](const TestRequest& req, TestConnection& c) {
        if (req.target == "/announced") {
            c.send(http_response(200, text));
            return;
        }
        // A live stream pasted as a list address: no length, never ends.
        c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        std::string block(64 * 1024, 'g');
        while (c.send(block)) {
        }
    });
    for (const char* path : {"/announced", "/endless"}) {
        auto req = get(server.url(path));
        req.max_bytes = 1 << 20;
        size_t got = 0;
        EXPECT_EQ(kind_of([&] {
                      http::shared_client().stream(req, {}, [&](std::string_view p) {
                          got += p.size();
                          return true;
                      });
                  }),
                  HttpError::Kind::TooLarge)
            << path;
        EXPECT_LE(got, size_t(1) << 20);
    }
}

TEST(Http, CancelFromAnotherThreadEndsASlowTransfer) {
    TestHttpServer server([](const TestRequest&, TestConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\nabc");
        c.pause_ms(60000);
    });
    http::CancelToken token;
    auto req = get(server.url("/slow"));
    req.read_timeout = std::chrono::seconds(120);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        token.cancel();
    });
    auto start = Clock::now();
    EXPECT_EQ(kind_of([&] { http::shared_client().fetch(req, &token); }), HttpError::Kind::Cancelled);
    canceller.join();
    // Far below the 60 s the server would keep the connection open.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(kind_of([&] { http::shared_client().fetch(req, &token); }), HttpError::Kind::Cancelled);
}

TEST(Http, TricklingAndSilentServersAreCut) {
    TestHttpServer server([](const TestRequest& req, TestConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        if (req.target == "/silent") {
            c.pause_ms(60000);
            return;
        }
        for (int i = 0; i < 200 && c.send("x"); ++i) c.pause_ms(400);
    });
    // One byte every 0.4 s never trips a 2 s read time-out, but the total deadline ends it.
    auto req = get(server.url("/trickle"));
    req.read_timeout = std::chrono::seconds(2);
    req.total_timeout = std::chrono::milliseconds(1500);
    auto start = Clock::now();
    EXPECT_EQ(kind_of([&] { http::shared_client().fetch(req); }), HttpError::Kind::Timeout);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));

    auto silent = get(server.url("/silent"));
    silent.read_timeout = std::chrono::milliseconds(500);
    EXPECT_EQ(kind_of([&] { http::shared_client().fetch(silent); }), HttpError::Kind::Timeout);
}

TEST(Http, ErrorTextsCarryNoCredentials) {
    TestHttpServer probe([](const TestRequest&, TestConnection&) {});
    std::string port = std::to_string(probe.port());
    probe.stop();  // now nothing listens there
    std::string url = "http://joao:senhaX@127.0.0.1:" + port + "/get.php?username=joao&password=senhaY&type=m3u";
    try {
        http::shared_client().fetch(get(url));
        FAIL();
    } catch (const HttpError& e) {
        std::string msg = e.what();
        EXPECT_EQ(e.kind(), HttpError::Kind::Connect) << msg;
        EXPECT_EQ(msg.find("senhaX"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("senhaY"), std::string::npos) << msg;
        EXPECT_NE(msg.find("127.0.0.1"), std::string::npos) << msg;
    }
}

TEST(Http, ResponsesCutShortAreErrors) {
    TestHttpServer server([](const TestRequest& req, TestConnection& c) {
        if (req.target == "/in-headers")
            c.send("HTTP/1.1 200 OK\r\nContent-");
        else if (req.target == "/in-body")
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nabc");
        // "/nothing": the connection closes without a byte
    });
    for (const char* path : {"/in-headers", "/in-body", "/nothing"}) {
        EXPECT_EQ(kind_of([&] { http::shared_client().fetch(get(server.url(path))); }), HttpError::Kind::Network)
            << path;
        EXPECT_EQ(kind_of([&] { http::shared_client().stream(get(server.url(path)), {}, {}); }),
                  HttpError::Kind::Network)
            << path;
    }
}
