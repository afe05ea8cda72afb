/*
 * Picks one colour from the GTK theme settings and applies it both to the window, through CSS, and
 * to the web view, so the two match.
 */
#include "platform/app_background.h"

#include <fmt/format.h>

#include <string_view>

namespace quillora {

const char* app_background_colour(bool dark) { return dark ? "#0f172a" : "#ffffff"; }

bool system_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  // name only views the string that g_object_get allocated, so dark has to be worked out before
  // g_free.
  std::string_view name = theme ? theme : "";
  bool dark = prefer_dark || name.ends_with("-dark") || name.ends_with(":dark");
  g_free(theme);
  return dark;
}

void paint_app_background(GtkWidget* window, WebKitWebView* view) {
  const char* colour = app_background_colour(system_prefers_dark());
  GdkRGBA rgba{};
  gdk_rgba_parse(&rgba, colour);
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = fmt::format("window {{ background-color: {}; }}", colour);
  gtk_css_provider_load_from_data(css, rule.c_str(), static_cast<gssize>(rule.size()), nullptr);
  // The style context takes its own reference to the provider, so the unref below gives up only
  // the local one.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace quillora
