#include "app/ui/bar_layout.h"

#include <algorithm>

namespace vantorel::app::ui {

BarLayout lay_out_bar(std::span<const BarItem> items, float width) {
    BarLayout layout;
    layout.items.resize(items.size());
    // Rows first, every item at its narrowest: an item goes to the next row
    // when it would pass the right edge (a row holds one item at least).
    std::vector<std::size_t> row_starts;
    float x = 0;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const BarItem& item = items[index];
        const float needed = item.space_before + item.narrowest;
        if (row_starts.empty() || x + needed > width) {
            row_starts.push_back(index);
            x = item.narrowest;
        } else {
            x += needed;
        }
        layout.items[index].row = static_cast<int>(row_starts.size()) - 1;
        layout.items[index].width = item.narrowest;
    }
    layout.rows = std::max<int>(1, static_cast<int>(row_starts.size()));
    row_starts.push_back(items.size());

    for (std::size_t row = 0; row + 1 < row_starts.size(); ++row) {
        const std::size_t begin = row_starts[row];
        const std::size_t end = row_starts[row + 1];
        float used = 0;
        for (std::size_t index = begin; index < end; ++index) {
            used += (index == begin ? 0 : items[index].space_before) + items[index].narrowest;
        }
        // What is left of the row goes to the items that gave way, the last
        // to give way first, each up to the width it would like.
        float left = std::max(0.0f, width - used);
        std::vector<std::size_t> growing;
        for (std::size_t index = begin; index < end; ++index) {
            if (items[index].width > items[index].narrowest) growing.push_back(index);
        }
        std::stable_sort(growing.begin(), growing.end(),
                         [&](std::size_t a, std::size_t b) { return items[a].gives_way < items[b].gives_way; });
        for (const std::size_t index : growing) {
            const float more = std::min(left, items[index].width - items[index].narrowest);
            layout.items[index].width += more;
            left -= more;
        }
        float at = 0;
        for (std::size_t index = begin; index < end; ++index) {
            if (index != begin) at += items[index].space_before;
            PlacedItem& placed = layout.items[index];
            if (items[index].at_right && index + 1 == items.size()) at = std::max(at, width - placed.width);
            placed.x = at;
            at += placed.width;
        }
    }
    return layout;
}

}  // namespace vantorel::app::ui
