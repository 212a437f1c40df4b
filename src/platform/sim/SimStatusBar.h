/*
 * An in-memory status bar: the bar creates the items and lists them, and each item holds what the
 * program last set on it. Removal is a flag on the item, which separates the full list from the
 * shown one.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/StatusBar.h"

namespace tarnlow::sim {

// The setters store their arguments and draw nothing; the public fields let the values be read
// back directly.
class SimStatusItem : public StatusItem {
public:
    explicit SimStatusItem(double length) : length(length) {}
    void setHighlightMode(bool on) override { highlightMode = on; }
    void setImage(std::optional<Image> i) override { image = std::move(i); }
    void setAlternateImage(std::optional<Image> i) override { alternateImage = std::move(i); }
    void setMenu(std::shared_ptr<Menu> m) override { menu = std::move(m); }

    double length;
    bool highlightMode = false;
    std::optional<Image> image;
    std::optional<Image> alternateImage;
    std::shared_ptr<Menu> menu;
    // Set by SimStatusBar::removeStatusItem; shownItems() leaves out the items that have it.
    bool removed = false;
};

class SimStatusBar : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;
    void removeStatusItem(const std::shared_ptr<StatusItem>& item) override;

    // Every item ever made, in order; removed ones are marked.
    const std::vector<std::shared_ptr<SimStatusItem>>& items() const { return items_; }
    std::vector<std::shared_ptr<SimStatusItem>> shownItems() const;

private:
    std::vector<std::shared_ptr<SimStatusItem>> items_;
};

}  // namespace tarnlow::sim
