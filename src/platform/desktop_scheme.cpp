// The web context: persistent storage under the application folders, the app scheme that
// serves the front end from memory, and the automation session of WebKitWebDriver.
#include "platform/desktop_host_impl.h"

namespace quillora {

void DesktopHost::Impl::create_context() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.data_dir.c_str(), "base-cache-directory",
      options.cache_dir.c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(),
                                         &Impl::on_scheme_request, this, nullptr);
  services = std::make_unique<PageServices>(options.services, [this] {
    return window_alive ? GTK_WINDOW(window) : nullptr;
  });
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
  }
}

void DesktopHost::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  SchemeAnswer answer =
      answer_scheme_request(webkit_uri_scheme_request_get_uri(request), self->options.assets);
  // The bytes live in the program for its whole run, so the stream need not copy them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // WebKit wants the bare type here; the charset travels in the header.
  std::string bare_type = answer.mime.substr(0, answer.mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, bare_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_message_headers_replace(headers, "Content-Type", answer.mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void DesktopHost::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self_ptr) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillora");
  webkit_application_info_set_version(info, 3, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_view), self_ptr);
}

WebKitWebView* DesktopHost::Impl::on_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  return self->window_alive ? self->view : nullptr;
}
}  // namespace quillora
