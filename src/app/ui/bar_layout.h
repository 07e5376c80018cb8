#pragma once

// How a bar of controls is laid out in the width it has: the controls keep
// their order; those that may give way (text fields, a name's place) shrink
// first, down to their narrowest; a control that then still does not fit
// starts a new row. Plain values in physical pixels, so any width can be tried.

#include <span>
#include <vector>

namespace vantorel::app::ui {

struct BarItem {
    float width = 0;         // as wide as it would like
    float narrowest = 0;     // as narrow as it may become (width for a fixed control)
    float space_before = 0;  // room left before it when something precedes it on its row
    int gives_way = 0;       // the highest number shrinks first (grows last)
    bool at_right = false;   // the last item only: at the right end of its row
};

struct PlacedItem {
    int row = 0;
    float x = 0;  // from the bar's left edge
    float width = 0;
};

struct BarLayout {
    std::vector<PlacedItem> items;
    int rows = 1;
};

BarLayout lay_out_bar(std::span<const BarItem> items, float width);

}  // namespace vantorel::app::ui
