// The user's arrangement of groups and favourites: the ordering rules, and the dialog driven as a
// user would (renaming, unticking, sorting, dragging, cancelling) over a fake host.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <fstream>

#include "core/favorites_store.h"
#include "core/organizer.h"
#include "core/r33_settings.h"
#include "features/organizer/organizer_feature.h"
#include "support/fake_host.h"
#include "support/modal_watch.h"
#include "support/temp_dir.h"
#include "support/window_env.h"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using organizer::Arrangement;

// Each Arrangement is built positionally as group order, aliases and hidden groups, plus a fourth
// member left empty. In the accented case, "Bola" sorts before "ábaco", which sorts before "Ébano"
// (lower-cased to "ébano", and á sorts before é). This shows that accented capitals are
// lower-cased and that accented letters sort after plain ones.
TEST(OrganizerRules, OrderGroups) {
    struct Case {
        const char* label;
        Arrangement a;
        std::vector<std::string> groups;
        std::vector<std::string> expected;
    };
    // Some cases traced through the table: in "aliases decide", the labels "Alfa" < "b" < "zzz"
    // give c, b, a. In "ties", "Mesmo" and "MESMO" lower-case to the same label, so x keeps its
    // input place ahead of MESMO.
    const std::vector<Case> cases = {
        {"no arrangement: lower-cased names", {}, {"b", "C", "a"}, {"a", "b", "C"}},
        {"placed first, unknown after by label", {{"Z", "b"}, {}, {}, {}}, {"a", "b", "Z", "c"}, {"Z", "b", "a", "c"}},
        {"aliases decide among the unplaced", {{}, {{"a", "zzz"}, {"c", "Alfa"}}, {}, {}}, {"a", "b", "c"}, {"c", "b", "a"}},
        {"ties by lower-cased label, stable", {{}, {{"x", "Mesmo"}}, {}, {}}, {"y", "x", "MESMO"}, {"x", "MESMO", "y"}},
        {"hidden left out", {{"b", "a"}, {}, {"a"}, {}}, {"a", "b", "c"}, {"b", "c"}},
        {"order names an absent group", {{"gone", "c"}, {}, {}, {}}, {"a", "c"}, {"c", "a"}},
        {"accented lower-case", {}, {"Ébano", "ábaco", "Bola"}, {"Bola", "ábaco", "Ébano"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(organizer::order_groups(c.a, c.groups), c.expected);
    }
    // Passing true as the third argument keeps hidden groups; "a" is then sorted among the rest by
    // label.
    Arrangement hidden{{}, {}, {"a"}, {}};
    EXPECT_EQ(organizer::order_groups(hidden, {"b", "a"}, true), (std::vector<std::string>{"a", "b"}));
}

// The expected values are indices into list. "Alfa" (1) and "ALFA" (3) tie, so they keep their
// input order.
TEST(OrganizerRules, SortFavorites) {
    std::vector<Channel> list = {Channel::make("beta", "G", "", "u1", {}), Channel::make("Alfa", "G", "", "u2", {}),
                                 Channel::make("gama", "G", "", "u3", {}), Channel::make("ALFA", "G", "", "u4", {})};
    struct Case {
        const char* label;
        std::vector<std::string> order;
        std::vector<std::size_t> expected;
    };
    // Traced: for "placed first", u3 is index 2 and u1 is index 0, followed by the unplaced 1 and
    // 3 by name. For the unknown case, "nada" is skipped, so u4 (index 3) leads and 1, 0, 2 follow
    // by name.
    const std::vector<Case> cases = {
        {"no order: names, ties kept", {}, {1, 3, 0, 2}},
        {"placed first", {"u3", "u1"}, {2, 0, 1, 3}},
        {"unknown urls ignored", {"nada", "u4"}, {3, 1, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Arrangement a;
        a.favorites_order = c.order;
        EXPECT_EQ(organizer::sort_favorites(a, list, {0, 1, 2, 3}), c.expected);
    }
}

// Values of the wrong type are dropped: the string under group_order leaves the order empty, and
// the numeric alias for "a" is discarded. to_settings writes only the arrangement's keys, so
// osd_banner survives.
TEST(OrganizerRules, SettingsKeepOtherKeysAndIgnoreBadTypes) {
    json r33 = json{{"osd_banner", true}, {"group_order", "not a list"}, {"group_alias", json{{"a", 5}, {"b", "B!"}}}};
    const Arrangement a = organizer::from_settings(r33);
    EXPECT_TRUE(a.group_order.empty());
    EXPECT_EQ(a.group_alias.size(), 1u);
    EXPECT_EQ(organizer::group_label(a, "b"), "B!");
    organizer::to_settings(a, r33);
    EXPECT_EQ(r33["osd_banner"], true);
    EXPECT_EQ(r33["group_alias"], json({{"b", "B!"}}));
}

class OrganizerDialogTest : public ::testing::Test {
protected:
    test::TempDir dir{"organizer"};
    test::FakeHost host;
    // The store's file is not written until a save; the cancel test relies on this.
    std::shared_ptr<R33SettingsStore> store = std::make_shared<R33SettingsStore>(dir / "r33_settings.json");
    std::unique_ptr<OrganizerFeature> feature;

    void SetUp() override {
        auto list = std::make_shared<std::vector<Channel>>();
        list->push_back(Channel::make("Canal Um", "Esportes", "", "http://h/1", {}));
        list->push_back(Channel::make("Canal Dois", "Filmes", "", "http://h/2", {}));
        list->push_back(Channel::make("Canal Três", "Notícias", "", "http://h/3", {}));
        list->push_back(Channel::make("Canal Três bis", "Notícias", "", "http://h/3", {}));
        host.list = list;
        host.counts = {{"Esportes", 1}, {"Filmes", 1}, {"Notícias", 2}};
        for (const char* url : {"http://h/1", "http://h/2", "http://h/3"}) host.favorites().add(url);
        feature = std::make_unique<OrganizerFeature>(host, host, host, host.translator, store);
        feature->start();
    }

    // The groups page as the window would fill it.
    std::vector<std::string> groups_page() {
        std::vector<std::string> names;
        for (const auto& [g, n] : host.counts) names.push_back(g);
        return host.arrangement.order_groups(names);
    }
    json file() { return storage::load_json(dir / "r33_settings.json", json::object()); }

    static QPushButton* button(QWidget* w, const QString& text) {
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    static QStringList texts(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // F2 opens the row's inline editor. selectAll makes the typed text replace the old label, and
    // Return commits it. The wait for the editor to vanish ensures the rename has been applied
    // before the caller moves on.
    static void rename(QListWidget* list, int row, const QString& text) {
        list->setCurrentRow(row);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->currentIndex()));
        ASSERT_TRUE(editor) << "F2 opens the editor";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->indexWidget(list->currentIndex()); }, 2000));
    }
    std::unique_ptr<OrganizerDialog> dialog() {
        auto d = feature->make_dialog();
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
};

// At save time, a label equal to the group's own name or made only of blanks is not stored as an
// alias, and " Agora " is trimmed to "Agora".
TEST_F(OrganizerDialogTest, RenamesUntickingAndAlphabeticalOrderAreSaved) {
    EXPECT_EQ(host.menu_entries.size(), 1u);
    auto d = dialog();
    auto* groups = d->groups_list();
    ASSERT_EQ(texts(groups), (QStringList{"Esportes", "Filmes", "Notícias"}));
    EXPECT_EQ(groups->item(0)->toolTip(), QStringLiteral("Nome original: Esportes"));

    rename(groups, 0, QStringLiteral("Esportes"));   // its own name
    rename(groups, 1, QStringLiteral("   "));        // blanks
    rename(groups, 2, QStringLiteral(" Agora "));    // a real alias
    groups->item(1)->setCheckState(Qt::Unchecked);
    // Sorting uses the shown labels: "   " sorts before " Agora " because a space sorts before any
    // letter, and " Agora " sorts before "Esportes" for the same reason.
    QTest::mouseClick(button(d.get(), QStringLiteral("Ordem alfabética")), Qt::LeftButton);
    EXPECT_EQ(texts(groups), (QStringList{"   ", " Agora ", "Esportes"}));
    const int refills = host.refills;
    QTest::mouseClick(button(d.get(), QStringLiteral("💾 Salvar")), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_GT(host.refills, refills);

    const json saved = file();
    EXPECT_EQ(saved["group_alias"], json({{"Notícias", "Agora"}}));
    EXPECT_EQ(saved["group_hidden"], json({"Filmes"}));
    // The saved order maps the shown labels back to the original names: Filmes, Notícias,
    // Esportes.
    EXPECT_EQ(saved["group_order"], json({"Filmes", "Notícias", "Esportes"}));
    // The favourites page was never touched, so its order by name is saved: Dois (h/2), Três
    // (h/3), Um (h/1).
    EXPECT_EQ(saved["favorites_order"], json({"http://h/2", "http://h/3", "http://h/1"}));
    EXPECT_EQ(groups_page(), (std::vector<std::string>{"Notícias", "Esportes"}));
    EXPECT_EQ(host.arrangement.group_label("Notícias"), QStringLiteral("Agora"));

    // The organizer still lists the hidden group, unticked.
    auto again = dialog();
    // The hidden group is still listed, now under its alias.
    ASSERT_EQ(texts(again->groups_list()), (QStringList{"Filmes", "Agora", "Esportes"}));
    EXPECT_EQ(again->groups_list()->item(0)->checkState(), Qt::Unchecked);
    QTest::mouseClick(button(again.get(), QStringLiteral("Restaurar nomes originais")), Qt::LeftButton);
    // Restoring the original names keeps the sorted order and replaces only the labels.
    EXPECT_EQ(texts(again->groups_list()), (QStringList{"Filmes", "Notícias", "Esportes"}));
}

TEST_F(OrganizerDialogTest, FavoritesOncePerUrlAndADropReorders) {
    auto d = dialog();
    d->tabs()->setCurrentIndex(1);
    auto* favs = d->favorites_list();
    ASSERT_EQ(texts(favs), (QStringList{"★ Canal Dois", "★ Canal Três", "★ Canal Um"}));

    // The view's own drag data for its selected last row, dropped on the top half of the first.
    favs->setCurrentRow(2);
    // The model's own drag data is used, as a real drag would carry it. The drop lands 2 px into
    // the top of row 0, so the dragged row is inserted before it.
    std::unique_ptr<QMimeData> mime(favs->model()->mimeData({favs->model()->index(2, 0)}));
    const QPoint at = favs->visualItemRect(favs->item(0)).topLeft() + QPoint(5, 2);
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(favs->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(favs->viewport(), &move);
    QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(favs->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(texts(favs), (QStringList{"★ Canal Um", "★ Canal Dois", "★ Canal Três"}));
    QTest::mouseClick(button(d.get(), QStringLiteral("💾 Salvar")), Qt::LeftButton);
    EXPECT_EQ(file()["favorites_order"], json({"http://h/1", "http://h/2", "http://h/3"}));
    // List indices 0, 1 and 2 are h/1, h/2 and h/3, so the saved order returns them unchanged.
    EXPECT_EQ(host.arrangement.sort_favorites({0, 1, 2}), (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(OrganizerDialogTest, CancelWritesNothingAndAFailedSaveKeepsTheDialogOpen) {
    auto d = dialog();
    d->groups_list()->item(0)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(button(d.get(), QStringLiteral("Cancelar")), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(fs::exists(dir / "r33_settings.json"));
    // All three groups are still on the page, so the unticking never took effect.
    EXPECT_EQ(groups_page().size(), 3u);

    // A folder where the file goes: the save fails, the user reads why, the dialog stays.
    fs::create_directories(dir / "r33_settings.json" / "x");
    // ModalWatch collects the message boxes that open, so the test can read the error text.
    test::ModalWatch modals;
    auto again = dialog();
    again->groups_list()->item(0)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(button(again.get(), QStringLiteral("💾 Salvar")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.boxes.empty(); }, 5000));
    EXPECT_TRUE(modals.boxes.front().text.startsWith(QStringLiteral("Não foi possível salvar r33_settings.json")))
        << modals.boxes.front().text.toStdString();
    EXPECT_TRUE(again->isVisible());
    fs::remove_all(dir / "r33_settings.json");
}

// The window fills its groups page and favourites list with the saved arrangement.
TEST(OrganizerInWindow, GroupsPageAndFavoritesFollowTheArrangement) {
    test::prepare_window_test();
    test::clear_window_data();
    test::TempDir lists{"organizer-window"};
    // This id links the settings' active playlist to the single playlist entry saved below.
    constexpr const char* kList = "0123456789abcdef0123456789abcde1";
    // Three channels, each in its own group (Alfa, Beta, Gama), all with URLs on local port 9.
    std::ofstream(lists / "a.m3u") << "#EXTM3U\n"
                                   << "#EXTINF:-1 group-title=\"Alfa\",Um\nhttp://127.0.0.1:9/1\n"
                                   << "#EXTINF:-1 group-title=\"Beta\",Dois\nhttp://127.0.0.1:9/2\n"
                                   << "#EXTINF:-1 group-title=\"Gama\",Tres\nhttp://127.0.0.1:9/3\n";
    storage::save_json(storage::app_path(storage::PLAYLISTS_FILE),
                       json::array({json{{"id", kList}, {"name", "A"}, {"url", "file://" + (lists / "a.m3u").string()}}}));
    storage::save_json(storage::app_path(storage::SETTINGS_FILE),
                       json{{"active_playlist_id", kList}, {"active_playlist_name", "A"}});
    storage::save_json(storage::app_path(storage::FAVORITES_FILE),
                       json::array({"http://127.0.0.1:9/1", "http://127.0.0.1:9/3"}));
    // Gama is shown as Zeta and placed first, Beta is hidden, and only the Gama favourite has an
    // explicit place.
    storage::save_json(storage::app_path("r33_settings.json"),
                       json{{"group_order", {"Gama", "Alfa"}}, {"group_alias", {{"Gama", "Zeta"}}},
                            {"group_hidden", {"Beta"}}, {"favorites_order", {"http://127.0.0.1:9/3"}}});
    MainWindow w;
    QSignalSpy delivered(&w, &MainWindow::playlist_delivered);
    w.show();
    ASSERT_TRUE(delivered.wait(15000));
    auto* groups = w.findChild<QListWidget*>(QStringLiteral("groupsList"));
    // Three rows: one row before the groups, then Gama and Alfa; Beta is absent because it is
    // hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return groups->count() == 3; }, 5000)) << groups->count();
    EXPECT_TRUE(groups->item(1)->text().startsWith(QStringLiteral("Zeta\n")));
    // The row's text shows the alias followed by a newline, while Qt::UserRole keeps the original
    // group name.
    EXPECT_EQ(groups->item(1)->data(Qt::UserRole).toString(), QStringLiteral("Gama"));
    EXPECT_TRUE(groups->item(2)->text().startsWith(QStringLiteral("Alfa\n")));
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("favoriteNavButton")), Qt::LeftButton);
    auto* favorites = w.findChild<QListWidget*>(QStringLiteral("favorites_list"));
    ASSERT_TRUE(favorites);
    ASSERT_TRUE(QTest::qWaitFor([&] { return favorites->count() == 2; }, 5000)) << favorites->count();
    // The favourite placed by favorites_order comes first; Um follows as the only unplaced one.
    EXPECT_EQ(favorites->item(0)->text(), QStringLiteral("★ Tres"));
    EXPECT_EQ(favorites->item(1)->text(), QStringLiteral("★ Um"));
    w.close();
}

}  // namespace
}  // namespace zelvo
