// Small widgets shared by the interface's panels and the settings window.
#pragma once

namespace velm::ui {

// A clickable section title with a triangle that shows whether the section is open: "title  (count)",
// or only the title when count is negative (the title is drawn as given; callers translate it).
// A click inverts `open`; returns true on the click.
bool collapsibleSectionTitle(const char* id, const char* title, int count, bool& open);

}  // namespace velm::ui
