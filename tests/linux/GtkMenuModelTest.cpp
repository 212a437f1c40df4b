/*
 * Checks the parts of GtkMenuModel that need no running application: parsing replies to Start,
 * Describe and DescribeAll, mapping title paths to toggles, finding menus filled on opening, and
 * deciding check marks. Body builds a message by nesting D-Bus containers, and the static parsers
 * read it directly, without a bus. What parseStart fills goes on to toggles() or
 * filledOnOpening(); what parseDescribeAll and parseDescribe fill goes to checked(). The last test
 * builds a model object, on an address that gives it no bus.
 */
#include <gtest/gtest.h>

#include <dbus/dbus.h>

#include "platform/linux/atspi/GtkMenuModel.h"

namespace tarnlow::lnx {
namespace {

using Value = GtkMenuModel::Value;

// Builds message bodies by hand, as an application would send them.
class Body {
public:
    // A method call serves as the carrier because it can be created without an earlier message to
    // answer. It is not sent; the parsers are handed it as if it were a reply.
    Body() : message_(dbus_message_new_method_call("org.example.App", "/org/example", "org.example", "Reply")) {
        dbus_message_iter_init_append(message_.get(), &top_);
        stack_.push_back(&top_);
    }
    DBusMessage* get() { return message_.get(); }

    // `signature` gives the content type of arrays and variants and stays null for structs and
    // dictionary entries. Iterators are allocated one by one because stack_ keeps their addresses
    // until close(); stored by value in iters_, they would move when the vector grows.
    Body& open(int type, const char* signature = nullptr) {
        iters_.emplace_back(std::make_unique<DBusMessageIter>());
        dbus_message_iter_open_container(stack_.back(), type, signature, iters_.back().get());
        stack_.push_back(iters_.back().get());
        return *this;
    }
    // Closes the innermost container into its parent, the next one down the stack. Calls must pair
    // with open(): one close() too many would pop top_ itself and leave no parent.
    Body& close() {
        DBusMessageIter* inner = stack_.back();
        stack_.pop_back();
        dbus_message_iter_close_container(stack_.back(), inner);
        return *this;
    }
    Body& u(dbus_uint32_t v) { return basic(DBUS_TYPE_UINT32, &v); }
    Body& s(const char* v) { return basic(DBUS_TYPE_STRING, &v); }
    // A D-Bus boolean is 32 bits wide, so libdbus cannot be given the address of a C++ bool.
    Body& b(bool v) {
        dbus_bool_t x = v;
        return basic(DBUS_TYPE_BOOLEAN, &x);
    }
    Body& i(dbus_int32_t v) { return basic(DBUS_TYPE_INT32, &v); }
    Body& g(const char* v) { return basic(DBUS_TYPE_SIGNATURE, &v); }

    // One menu entry attribute: key and a variant holding what `fill` appends.
    template <class F>
    Body& attribute(const char* key, const char* signature, F fill) {
        open(DBUS_TYPE_DICT_ENTRY).s(key).open(DBUS_TYPE_VARIANT, signature);
        fill(*this);
        // Ends the variant, then the dictionary entry. This works only if `fill` has closed
        // whatever it opened itself.
        return close().close();
    }
    Body& text(const char* key, const char* value) {
        return attribute(key, "s", [&](Body& b) { b.s(value); });
    }
    Body& link(const char* key, dbus_uint32_t group, dbus_uint32_t menu) {
        return attribute(key, "(uu)", [&](Body& b) { b.open(DBUS_TYPE_STRUCT).u(group).u(menu).close(); });
    }

private:
    // libdbus copies the value while appending, so the address of the caller's parameter is
    // enough.
    Body& basic(int type, const void* v) {
        dbus_message_iter_append_basic(stack_.back(), type, v);
        return *this;
    }
    DBusMessagePtr message_;
    DBusMessageIter top_;
    std::vector<std::unique_ptr<DBusMessageIter>> iters_;
    // Holds the innermost open container last and the address of top_ first, so a Body has to stay
    // where it was constructed.
    std::vector<DBusMessageIter*> stack_;
};

// Mousepad's shape: a View menu whose toggles sit in a section of another group, a radio
// submenu, and a submenu that leads back to the menu bar.
void mousepadMenus(Body& m) {
    // Menus are written as (group, menu, entries). Here (0, 0) and (1, 0) have four entries, (2,
    // 0) and (2, 1) have two, which gives the 4 menus and 12 items the test expects.
    m.open(DBUS_TYPE_ARRAY, "(uuaa{sv})");
    m.open(DBUS_TYPE_STRUCT).u(0).u(0).open(DBUS_TYPE_ARRAY, "a{sv}");
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "_View").link(":submenu", 1, 0).close();
    // Loop and Again both lead back to the bar, so title paths double with each level: ten levels
    // of these two alone give 1024. A walk without bounds would not end.
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "_Loop").link(":submenu", 0, 0).close();
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "_Again").link(":submenu", 0, 0).close();
    // The bar contains itself as a section. A section adds no title, so a limit on the length of
    // the title path alone could not stop this one.
    m.open(DBUS_TYPE_ARRAY, "{sv}").link(":section", 0, 0).close();
    m.close().close();
    m.open(DBUS_TYPE_STRUCT).u(1).u(0).open(DBUS_TYPE_ARRAY, "a{sv}");
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "Line N_umbers").text("action", "app.show-line-numbers").close();
    m.open(DBUS_TYPE_ARRAY, "{sv}").link(":section", 2, 0).close();
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "Tab _Size").link(":submenu", 2, 1).close();
    // Has the same title as the first entry but another action, to check which of the two is kept.
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "Line N_umbers").text("action", "win.other").close();
    m.close().close();
    m.open(DBUS_TYPE_STRUCT).u(2).u(0).open(DBUS_TYPE_ARRAY, "a{sv}");
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "_Menubar").text("action", "win.menubar-visible").close();
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "Select F_ont...").text("action", "win.select-font").close();
    m.close().close();
    m.open(DBUS_TYPE_STRUCT).u(2).u(1).open(DBUS_TYPE_ARRAY, "a{sv}");
    m.open(DBUS_TYPE_ARRAY, "{sv}")
        .text("label", "4")
        .text("action", "win.tab-size")
        .attribute("target", "i", [](Body& b) { b.i(4); })
        .close();
    m.open(DBUS_TYPE_ARRAY, "{sv}")
        .text("label", "8")
        .text("action", "win.tab-size")
        .attribute("target", "i", [](Body& b) { b.i(8); })
        .close();
    m.close().close();
    m.close();
}

TEST(GtkMenuModel, EntriesThatNameAnActionByTheirMenusTitles) {
    Body reply;
    mousepadMenus(reply);
    GtkMenuModel::Menus menus;
    std::size_t items = 0;
    ASSERT_TRUE(GtkMenuModel::parseStart(reply.get(), menus, items));
    EXPECT_EQ(menus.size(), 4u);
    EXPECT_EQ(items, 12u);
    const auto toggles = GtkMenuModel::toggles(menus);
    using Titles = std::vector<std::string>;
    ASSERT_TRUE(toggles.count(Titles{"View"}));
    const auto& view = toggles.at(Titles{"View"});
    // The three are Line Numbers, Menubar and Select Font...; naming an action is enough here, as
    // no states are known yet. Tab Size names none and is left out.
    EXPECT_EQ(view.size(), 3u);
    EXPECT_EQ(view.at("Line Numbers").action, "app.show-line-numbers") << "the first of two entries with one title";
    EXPECT_EQ(view.at("Menubar").action, "win.menubar-visible") << "a section adds no title";
    EXPECT_FALSE(view.at("Menubar").target);
    const auto& tabSize = toggles.at(Titles{"View", "Tab Size"});
    // A target is kept as type and text, so an integer 8 differs from a string "8".
    EXPECT_EQ(tabSize.at("8").target, (Value{DBUS_TYPE_INT32, "8"}));
    // Submenus and a section that lead back to the menu bar end at the bounds.
    EXPECT_TRUE(toggles.count(Titles{"Loop", "View"}));
    EXPECT_LE(toggles.size(), GtkMenuModel::kMaxItems);
    for (const auto& [titles, entries] : toggles) EXPECT_LE(titles.size(), std::size_t(GtkMenuModel::kMaxDepth) + 2);
}

// Mousepad's File menu: New From Template names a submenu action (GTK sets it while the menu is
// open, and Mousepad fills the menu then); Open Recent and Document hold their entries already.
TEST(GtkMenuModel, MenusFilledOnOpeningAreThoseWhoseEntryNamesASubmenuAction) {
    Body m;
    m.open(DBUS_TYPE_ARRAY, "(uuaa{sv})");
    m.open(DBUS_TYPE_STRUCT).u(0).u(0).open(DBUS_TYPE_ARRAY, "a{sv}");
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "_File").link(":submenu", 1, 0).close();
    // Menu (3, 0) is not in this reply, yet Document is expected in the result: the entry's own
    // attributes decide, not the content of the linked menu.
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "_Document").text("submenu-action", "win.document").link(":submenu", 3, 0).close();
    m.close().close();
    m.open(DBUS_TYPE_STRUCT).u(1).u(0).open(DBUS_TYPE_ARRAY, "a{sv}");
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "_New").text("action", "win.file.new").close();
    m.open(DBUS_TYPE_ARRAY, "{sv}").link(":section", 1, 1).close();
    m.close().close();
    m.open(DBUS_TYPE_STRUCT).u(1).u(1).open(DBUS_TYPE_ARRAY, "a{sv}");
    // Here submenu-action comes before the label, in Document after it; the order of attributes
    // must not matter. The entry lies in a section of File, so its path is File, New From
    // Template.
    m.open(DBUS_TYPE_ARRAY, "{sv}")
        .text("submenu-action", "win.file.new-from-template")
        .text("label", "New From Te_mplate")
        .link(":submenu", 2, 0)
        .close();
    // An ordinary submenu: it has a link but no submenu action, so it must not appear in the
    // result.
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "Op_en Recent").link(":submenu", 2, 1).close();
    // A submenu action without a submenu, and one of another type, tell nothing.
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "Stray").text("submenu-action", "win.stray").close();
    m.open(DBUS_TYPE_ARRAY, "{sv}")
        .text("label", "Odd")
        .attribute("submenu-action", "i", [](Body& b) { b.i(1); })
        .link(":submenu", 2, 2)
        .close();
    m.close().close();
    m.open(DBUS_TYPE_STRUCT).u(2).u(0).open(DBUS_TYPE_ARRAY, "a{sv}").close().close();
    m.open(DBUS_TYPE_STRUCT).u(2).u(1).open(DBUS_TYPE_ARRAY, "a{sv}");
    m.open(DBUS_TYPE_ARRAY, "{sv}").text("label", "a.txt").text("action", "win.open-recent").close();
    m.close().close();
    m.close();

    GtkMenuModel::Menus menus;
    std::size_t items = 0;
    ASSERT_TRUE(GtkMenuModel::parseStart(m.get(), menus, items));
    using Titles = std::vector<std::string>;
    EXPECT_EQ(GtkMenuModel::filledOnOpening(menus),
              (std::map<Titles, std::string>{{Titles{"Document"}, "win.document"},
                                             {Titles{"File", "New From Template"}, "win.file.new-from-template"}}));
    EXPECT_EQ(menus.at({1, 1})[0].submenuAction, "win.file.new-from-template");
    EXPECT_TRUE(GtkMenuModel::toggles(menus).at(Titles{"File"}).count("New")) << "entries read as before";
}

TEST(GtkMenuModel, RepliesOfAnotherShapeGiveNothing) {
    // One body has the wrong type and the other no arguments. Both parsers must refuse them and
    // add nothing, which the checks for empty maps below confirm.
    Body strings;
    strings.open(DBUS_TYPE_ARRAY, "s").s("File").close();
    Body empty;
    GtkMenuModel::Menus menus;
    GtkMenuModel::Actions actions;
    std::size_t items = 0;
    for (Body* reply : {&strings, &empty}) {
        EXPECT_FALSE(GtkMenuModel::parseStart(reply->get(), menus, items));
        EXPECT_FALSE(GtkMenuModel::parseDescribeAll(reply->get(), actions));
    }
    EXPECT_FALSE(GtkMenuModel::parseStart(nullptr, menus, items));
    EXPECT_TRUE(menus.empty());
    EXPECT_TRUE(actions.empty());

    // Attributes of unexpected types are left out; the entry stays.
    Body odd;
    // One entry with a number as label, a string as submenu link and an array as target. A bad
    // attribute costs itself alone, so the parse still succeeds and the action is read.
    odd.open(DBUS_TYPE_ARRAY, "(uuaa{sv})").open(DBUS_TYPE_STRUCT).u(0).u(0).open(DBUS_TYPE_ARRAY, "a{sv}");
    odd.open(DBUS_TYPE_ARRAY, "{sv}")
        .attribute("label", "u", [](Body& b) { b.u(3); })
        .attribute(":submenu", "s", [](Body& b) { b.s("x"); })
        .attribute("target", "as", [](Body& b) { b.open(DBUS_TYPE_ARRAY, "s").s("a").close(); })
        .text("action", "win.x")
        .close();
    odd.close().close().close();
    ASSERT_TRUE(GtkMenuModel::parseStart(odd.get(), menus, items));
    const auto& entry = menus.at({0, 0}).at(0);
    EXPECT_EQ(entry.label, "");
    EXPECT_FALSE(entry.submenu);
    EXPECT_FALSE(entry.target);
    EXPECT_EQ(entry.action, "win.x");
}

TEST(GtkMenuModel, ActionStatesAndTheCheckMarksTheyGive) {
    Body reply;
    // Writes one {s(bgav)} entry. `state` appends one variant, or nothing for an action without
    // state; the closes then end the state array, the struct and the dictionary entry.
    auto action = [&](const char* name, bool enabled, auto state) {
        reply.open(DBUS_TYPE_DICT_ENTRY).s(name).open(DBUS_TYPE_STRUCT).b(enabled).g("");
        reply.open(DBUS_TYPE_ARRAY, "v");
        state(reply);
        reply.close().close().close();
    };
    reply.open(DBUS_TYPE_ARRAY, "{s(bgav)}");
    action("menubar-visible", true, [](Body& b) { b.open(DBUS_TYPE_VARIANT, "b").b(true).close(); });
    action("word-wrap", true, [](Body& b) { b.open(DBUS_TYPE_VARIANT, "b").b(false).close(); });
    action("tab-size", true, [](Body& b) { b.open(DBUS_TYPE_VARIANT, "i").i(8).close(); });
    // Disabled, yet a case below expects it checked: whether an action is enabled does not alter
    // its mark.
    action("scheme", false, [](Body& b) { b.open(DBUS_TYPE_VARIANT, "s").s("none").close(); });
    action("new", true, [](Body&) {});
    reply.close();
    GtkMenuModel::Actions win;
    ASSERT_TRUE(GtkMenuModel::parseDescribeAll(reply.get(), win));
    ASSERT_EQ(win.size(), 5u);
    EXPECT_FALSE(win.at("scheme").enabled);
    EXPECT_FALSE(win.at("new").state);
    // One action described on its own, as each opening asks.
    Body one;
    // The struct carries no name, so the caller supplies it. word-wrap is true here and false
    // among the window's actions, which lets the cases below tell the two maps apart.
    one.open(DBUS_TYPE_STRUCT).b(true).g("").open(DBUS_TYPE_ARRAY, "v");
    one.open(DBUS_TYPE_VARIANT, "b").b(true).close().close().close();
    GtkMenuModel::Actions app;
    ASSERT_TRUE(GtkMenuModel::parseDescribe(one.get(), "word-wrap", app));
    EXPECT_FALSE(GtkMenuModel::parseDescribe(reply.get(), "word-wrap", app)) << "a reply of another shape";
    // The refused reply added nothing; the one action is from the parse before it.
    EXPECT_EQ(app.size(), 1u);

    // With a target, the mark is on when state and target agree in type and text. Without one, a
    // boolean state is the mark itself. No value means no toggle: a missing state, action or
    // prefix, or a prefix that is neither win nor app.
    const struct {
        GtkMenuModel::Toggle toggle;
        std::optional<bool> checked;
    } cases[] = {
        {{"win.menubar-visible", {}}, true},
        {{"win.word-wrap", {}}, false},
        {{"app.word-wrap", {}}, true},  // the prefix says whose action it is
        {{"win.tab-size", Value{DBUS_TYPE_INT32, "8"}}, true},
        {{"win.tab-size", Value{DBUS_TYPE_INT32, "4"}}, false},
        {{"win.tab-size", Value{DBUS_TYPE_STRING, "8"}}, false},  // a target of another type
        {{"win.scheme", Value{DBUS_TYPE_STRING, "none"}}, true},
        {{"win.tab-size", {}}, std::nullopt},  // a state that is no flag, without a target
        {{"win.new", {}}, std::nullopt},       // no state: no toggle
        {{"win.missing", {}}, std::nullopt},
        {{"doc.menubar-visible", {}}, std::nullopt},
        {{"win", {}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GtkMenuModel::checked(c.toggle, win, app), c.checked) << c.toggle.action;
}

TEST(GtkMenuModel, MnemonicMarksAreRemoved) {
    // A single underscore is dropped and a doubled one leaves one, so Snake__case gives
    // Snake_case. The trailing one has no character after it to look at, and the empty label none
    // at all.
    const std::pair<const char*, const char*> cases[] = {
        {"Line N_umbers", "Line Numbers"}, {"_File", "File"}, {"Snake__case", "Snake_case"},
        {"trailing_", "trailing"},         {"", ""},          {"No marks", "No marks"},
    };
    for (const auto& [label, title] : cases) EXPECT_EQ(GtkMenuModel::withoutMnemonics(label), title);
}

TEST(GtkMenuModel, AWindowWithoutModelOrBusGivesNoMarks) {
    // A session bus that is no local socket is never used.
    GtkMenuModel model(std::make_shared<SessionBus>("tcp:host=127.0.0.1,port=1"));
    // These paths are well formed, so the empty answer is due to the bus alone.
    EXPECT_TRUE(model.marks({":1.6", "/org/example/menubar", "/org/example/window/1", "/org/example"}, {"View"},
                            std::chrono::milliseconds(1500))
                    .empty());
    EXPECT_TRUE(model.marks({}, {"View"}, std::chrono::milliseconds(1500)).empty());
    // Names that D-Bus does not accept must give the same empty answer as missing ones.
    EXPECT_TRUE(model.marks({"not a name", "no path", "", ""}, {"View"}, std::chrono::milliseconds(1500)).empty());
}

}  // namespace
}  // namespace tarnlow::lnx
