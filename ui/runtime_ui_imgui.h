// The runtime menu drawn with Dear ImGui in the launcher theme's colours.
#pragma once
#include <cstddef>

#include "ui/qarn_runtime_ui.h"

// Draws the open menu and/or its toast into the current ImGui frame (call
// between the host's new-frame and render). Does nothing without a menu,
// without a current ImGui context, or on a display with a side of 0 or less.
void qarn_runtime_ui_render_imgui(QarnRuntimeUi *ui);

// The value text the ImGui rows show ("OPEN" for actions, "(not set)" for an
// empty text, "Unavailable" for an unreadable value or a missing label).
void qarn_runtime_ui_imgui_value_text(const QarnRuntimeUi *ui, const QarnRuntimeUiItem *item, char *out,
                                      size_t size);
