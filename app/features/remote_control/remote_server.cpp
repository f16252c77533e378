/*
 * Serves the phone remote: an HTTP server on its own threads answers each request through
 * handle(), using the access token, the page, an attempt limiter and the Snapshot published
 * atomically in snapshot_. Accepted commands leave the HTTP thread only as the queued command
 * signal. run_command then runs them on the window thread, through an Operations member or a named
 * window action, and asks for a fresh snapshot 400 ms later. While listening, take_snapshot
 * rebuilds the state and the channel lists every second. After shutdown, start(int) refuses and
 * queued commands are dropped.
 */
#include "features/remote_control/remote_server.h"

#include <QAction>
#include <QFile>

#include "core/app_log.h"
#include "core/http_server.h"
#include "features/remote_control/remote_dialog.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zelvo::remote {

namespace {

// If the resource cannot be opened, a page with only a title is served, so the server can still
// start without the bundled page.
std::string read_page() {
    QFile f(QStringLiteral(":/remote/index.html"));
    if (!f.open(QIODevice::ReadOnly)) return "<!doctype html><title>ZELVO Controle</title>";
    return f.readAll().toStdString();
}

}  // namespace

// The references must outlive the server, and guide may be null. The limiter reads time through
// clock_, which is declared, and so initialised, before limiter_.
RemoteServer::RemoteServer(host::PlaybackHost& playback, host::ChannelSource& channels, host::WindowChrome& chrome,
                           host::Clock& clock, host::Guide* guide, Operations operations)
    : Feature(QStringLiteral("Controle remoto")),
      playback_(playback),
      channels_(channels),
      chrome_(chrome),
      clock_(clock),
      guide_(guide),
      ops_(std::move(operations)),
      token_(make_token()),
      page_(read_page()),
      limiter_(std::make_unique<AttemptLimiter>([this] { return clock_.monotonic_ms(); })) {
    // A placeholder is published before any request can arrive, so the handler's snapshot_.load()
    // always finds a Snapshot, even one with no channel list.
    snapshot_.store(make_snapshot({"Nenhum canal", "", 0}, nullptr, {}));
    // Only start(int) starts this timer, after the server listens, and stop stops it.
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &RemoteServer::take_snapshot);
    // Queued: the HTTP threads only emit; the window thread runs them in arrival order.
    connect(this, &RemoteServer::command, this, &RemoteServer::run_command, Qt::QueuedConnection);
}

// A destructor must not throw, so any exception from stop is reported through swallowed and
// dropped.
RemoteServer::~RemoteServer() {
    try {
        stop();
    } catch (...) {
        swallowed("RemoteServer");
    }
}

// The feature itself only adds the menu entry, which opens the dialog. If the host returns no
// action, there is nothing to name.
void RemoteServer::start() {
    if (auto* a = chrome_.add_menu_action(host::Menu::R33, QStringLiteral("📱 Controle remoto pelo celular..."),
                                          [this] { open_dialog(); }))
        a->setObjectName(QStringLiteral("action_remote_control"));
}

void RemoteServer::shutdown() {
    // The flag is set first so that run_command drops commands still queued and start(int) refuses
    // a restart. reject then ends the dialog's exec loop before the server stops.
    shut_down_ = true;
    if (dialog_) dialog_->reject();
    stop();
}

// When already listening, it returns true and keeps the current port. With port 8080, the server
// tries 8080, 8081, 8082 and then a port the system picks, on all interfaces so phones on the
// network can reach it.
bool RemoteServer::start(int port) {
    if (running()) return true;
    if (shut_down_) return false;
    http::ServerOptions o;
    o.thread_name = "zelvo-remote";
    o.address = "0.0.0.0";
    o.ports = {port, port + 1, port + 2};
    o.any_port_last = true;
    o.head = false;
    o.max_connections = 32;
    o.common_headers = {{"Cache-Control", "no-store"}};
    auto server = std::make_unique<http::Server>(std::move(o));
    // This runs on an HTTP thread. It loads one Snapshot, so a publish by take_snapshot during the
    // request cannot mix two states. The reply is sent before the signal is emitted, so the phone
    // never waits for the window thread.
    auto serve = [this](const http::IncomingRequest& req, http::Reply& reply) {
        auto snap = snapshot_.load();
        auto r = handle({req.path, req.query, req.peer}, token_, *snap, page_, *limiter_);
        reply.send(r.status, r.content_type, r.body);
        if (r.command)
            emit command(QString::fromStdString(r.command->command), QString::fromStdString(r.command->value));
    };
    // All four paths and the fallback share one handler; handle() decides what each path gets.
    for (const char* path : {"/", "/api/state", "/api/cmd", "/api/channels"}) server->route(path, serve);
    server->fallback(serve);
    try {
        port_ = server->start();
    } catch (...) {
        app_log::log_exception(app_log::Level::Error, "Controle remoto: nenhuma porta livre", std::current_exception());
        return false;
    }
    // server_ is set only after a successful start, so running() stays false and stop has nothing
    // to release when every port fails.
    server_ = std::move(server);
    // The first request after start sees the current state without waiting a second for the timer.
    take_snapshot();
    timer_.start();
    app_log::info("Controle remoto ativo na porta " + std::to_string(port_));
    return true;
}

// The timer stops first. With no server, only the timer is touched. A throwing server stop is
// logged, and the server is still released and the port reset to 0.
void RemoteServer::stop() {
    timer_.stop();
    if (!server_) return;
    try {
        server_->stop();
    } catch (...) {
        app_log::log_exception(app_log::Level::Error, "Controle remoto: falha ao desligar", std::current_exception());
    }
    server_.reset();
    port_ = 0;
    app_log::info("Controle remoto desligado");
}

// A server object that exists but reports it is no longer running counts as stopped.
bool RemoteServer::running() const { return server_ && server_->running(); }

QString RemoteServer::url() const {
    if (!running()) return {};
    return QStringLiteral("http://%1:%2/?t=%3").arg(local_ip()).arg(port_).arg(QString::fromStdString(token_));
}

QString RemoteServer::local_ip() {
    http::ensure_sockets();
    QString answer = QStringLiteral("127.0.0.1");
    // The fallback answer stays when the socket, connect or getsockname fails, or when the source
    // address comes back as zero. Once created, the socket is closed on every path.
    auto fd = ::socket(AF_INET, SOCK_DGRAM, 0);
#ifdef _WIN32
    if (fd == INVALID_SOCKET) return answer;
#else
    if (fd < 0) return answer;
#endif
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1);
    inet_pton(AF_INET, "10.255.255.255", &to.sin_addr);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Connecting a datagram socket sends nothing; it only picks the route and its source address.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_addr.s_addr != 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) answer = QString::fromLatin1(text);
    }
#ifdef _WIN32
    closesocket(fd);
#else
    ::close(fd);
#endif
    return answer;
}

void RemoteServer::take_snapshot() {
    // Each part fails alone: an error reading volume or channel keeps these defaults, and a guide
    // error only leaves epg empty while the name and volume stay.
    State state{"Nenhum canal", "", 0};
    try {
        state.volume = playback_.volume();
        if (auto current = playback_.current_channel()) {
            state.name = std::string(current->name());
            try {
                if (guide_) {
                    auto now = guide_->now_next(*current);
                    if (now.current && !now.current->title.empty()) state.epg = "Agora: " + now.current->title;
                }
            } catch (...) {
                swallowed("remote: guia");
            }
        }
    } catch (...) {
        swallowed("remote: estado");
    }
    // The old snapshot is loaded before the lists are built, so a failure has something to fall
    // back to.
    auto previous = snapshot_.load();
    try {
        ChannelList list;
        std::vector<std::size_t> rows;
        // Zapping's own list is preferred when Operations provides it; otherwise the channel
        // source's full list and the rows on screen are used.
        if (ops_.visible_channels) {
            std::tie(list, rows) = ops_.visible_channels();
        } else {
            list = channels_.channels();
            rows = channels_.current_list_rows();
        }
        snapshot_.store(make_snapshot(std::move(state), std::move(list), std::move(rows)));
    } catch (...) {
        app_log::log_exception(app_log::Level::Warning, "Controle remoto: lista de canais", std::current_exception());
        // The previous lists stay; only the state is new.
        auto kept = std::make_shared<Snapshot>(*previous);
        kept->state = std::move(state);
        snapshot_.store(std::move(kept));
    }
    emit snapshot_taken();
}

void RemoteServer::run_command(const QString& command, const QString& value) {
    // Stopped (or shutting down): what was still queued is dropped.
    if (!running() || shut_down_) return;
    const std::string c = command.toStdString();
    const std::string v = value.toStdString();
    // An action that is missing or disabled returns false, so "stop" and "live" can fall back to
    // other calls.
    auto trigger = [this](const char* id) {
        QAction* a = chrome_.action(QLatin1String(id));
        if (!a || !a->isEnabled()) return false;
        a->trigger();
        return true;
    };
    // An empty Operations member makes its command do nothing.
    auto call = [](const auto& fn, auto... args) {
        if (fn) fn(args...);
    };
    try {
        if (c == "play") call(ops_.toggle_pause);
        else if (c == "next") call(ops_.zap, 1);
        else if (c == "prev") call(ops_.zap, -1);
        else if (c == "volup") call(ops_.adjust_volume, 5);
        else if (c == "voldown") call(ops_.adjust_volume, -5);
        else if (c == "mute") trigger("mute");
        else if (c == "last") call(ops_.last_channel);
        else if (c == "stop") {
            if (!trigger("stop")) playback_.stop();
        } else if (c == "fullscreen") trigger("fullscreen");
        else if (c == "live") {
            // Until live pause exists, the current channel played again is the live point.
            if (!trigger("go_live"))
                if (auto current = playback_.current_channel(); current && ops_.play) ops_.play(current);
        } else if (c == "number") {
            // parse_digits only checks the text; tune_number receives the original digits as a
            // QString.
            if (parse_digits(v)) call(ops_.tune_number, value);
        } else if (c == "play_index") {
            // The index refers to the records of the current snapshot, the list the phone was
            // served. A missing record or an empty play member does nothing.
            if (auto i = parse_digits(v))
                if (auto record = snapshot_.load()->record(*i); record && ops_.play) ops_.play(record);
        }
    } catch (...) {
        // The logged command name is cut to kCommandCut characters.
        app_log::log_exception(app_log::Level::Warning, "Controle remoto: comando " + cut_chars(c, kCommandCut),
                               std::current_exception());
    }
    // After 400 ms the state is refreshed so the phone's next poll shows the command's effect; the
    // refresh is skipped if the server stopped meanwhile. command_done follows even for unknown or
    // failed commands.
    QTimer::singleShot(400, this, [this] {
        if (running()) take_snapshot();
    });
    emit command_done(command);
}

void RemoteServer::open_dialog() {
    // At most one dialog exists: a second request raises the open one.
    if (dialog_) {
        dialog_->raise();
        return;
    }
    // exec blocks in a local event loop. WA_DeleteOnClose deletes the dialog when it closes, and
    // the QPointer dialog_ then reads null.
    auto* d = new RemoteDialog(*this, chrome_.dialog_parent());
    d->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = d;
    d->exec();
}

RemoteDialog* RemoteServer::dialog() const { return dialog_; }

}  // namespace zelvo::remote
