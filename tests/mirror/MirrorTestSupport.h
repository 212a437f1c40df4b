#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mirror/AppAccessibility.h"
#include "mirror/ProxyMenuItem.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimWorkspace.h"

namespace tarnlow::test {

inline const std::string kApple = "\xEF\xA3\xBF";  // U+F8FF

// Titles of a menu's items; separators show as "---".
inline std::vector<std::string> titles(const Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items()) out.push_back(item->isSeparatorItem() ? "---" : item->title());
    return out;
}

inline std::shared_ptr<ProxyMenuItem> nodeOf(const MenuItem& item) {
    return std::dynamic_pointer_cast<ProxyMenuItem>(item.target());
}

// A mirror over simulated applications.
class MirrorTest : public ::testing::Test {
protected:
    sim::SimAccessibility ax;
    sim::SimWorkspace workspace{ax};
    sim::SimLog log;
    std::unique_ptr<AppAccessibility> mirror;

    // Makes the mirror (some application must be frontmost).
    AppAccessibility& makeMirror() {
        mirror = AppAccessibility::initWithFocusedApp(ax, workspace, log);
        EXPECT_NE(mirror, nullptr);
        return *mirror;
    }

    Menu& root() { return *mirror->menu(); }

    // The root item with that title.
    std::shared_ptr<MenuItem> top(const std::string& title) {
        auto item = root().itemWithTitle(title);
        EXPECT_NE(item, nullptr) << "no root item " << title;
        return item;
    }

    // Opens a submenu the way the presenter does: asks its delegate, then shows it.
    Menu& open(const std::shared_ptr<MenuItem>& item) {
        EXPECT_TRUE(item && item->hasSubmenu());
        Menu& submenu = *item->submenu();
        if (submenu.delegate()) submenu.delegate()->menuNeedsUpdate(submenu);
        return submenu;
    }
    Menu& open(const std::string& topTitle) { return open(top(topTitle)); }
    void openRoot() { root().delegate()->menuNeedsUpdate(root()); }

    // Requests made on this thread since the last reset.
    sim::RequestCounts mainCounts() const { return ax.counts(std::this_thread::get_id()); }
};

}  // namespace tarnlow::test
