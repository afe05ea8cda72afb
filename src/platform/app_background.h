#pragma once
// The colour the window and the web view show before the page draws its first screen: the
// page's own background, so a starting window is never a blank white box in the dark theme
// nor a grey one in the light theme. frontend/index.html paints the same colours.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace quillora {

// "#ffffff" in the light theme, "#0f172a" in the dark one.
const char* app_background_colour(bool dark);

// The theme the page follows when the user has chosen none: GTK's dark preference or a
// dark theme variant ("Adwaita-dark", "Adwaita:dark").
bool system_prefers_dark();

// Gives the window and the view the page's background colour; called before either is shown.
void paint_app_background(GtkWidget* window, WebKitWebView* view);

}  // namespace quillora
