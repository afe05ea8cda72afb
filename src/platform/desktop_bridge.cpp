// The bridge between page and back end: page calls to the dispatcher or the page services,
// their answers, and events to the page.
#include <fmt/format.h>

#include "core/log.h"
#include "platform/desktop_host_impl.h"
#include "platform/page_call.h"
#include "platform/startup_phases.h"

namespace quillora {

std::string event_script(std::string_view event, const Json& payload) {
  return "if (typeof window.__quilloraEvent === 'function') window.__quilloraEvent(" +
         json_text(Json(std::string(event))) + ", " + json_text(payload) + ");";
}

gboolean DesktopHost::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  const char* page_uri = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
  if (!page_uri || !is_app_origin_uri(page_uri)) {
    logf("desktop", "Refused a command call from {}", page_uri ? page_uri : "an unknown page");
    webkit_script_message_reply_return_error_message(
        reply, "Commands are only accepted from the application's own pages.");
    return TRUE;
  }
  note_startup_phase("first call from the page");
  std::uint64_t id = self->next_call++;
  self->pending[id] = PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  char* text = jsc_value_to_json(value, 0);
  Result<CommandCall> call = read_page_call(text ? text : "", CallId{id});
  g_free(text);
  if (!call) {
    self->deliver_answer(id, fail(call.error()));
  } else if (is_page_service(call->name)) {
    self->on_host_call(std::move(*call));
  } else if (self->handlers.on_call) {
    self->handlers.on_call(std::move(*call));
  } else {
    self->deliver_answer(id, fail(fmt::format("command {} not found", call->name)));
  }
  return TRUE;
}

void DesktopHost::Impl::on_host_call(CommandCall call) {
  if (options.test_control && call.name == "host:test.close-requested") {
    host.answer(call.call, Json());
    post([this] { request_close(); });
    return;
  }
  if (options.test_control && call.name == "host:test.menu") {
    auto id = json_string(call.args, "id");
    auto item = id ? help_items.find(*id) : help_items.end();
    if (item == help_items.end()) {
      host.answer(call.call, fail(fmt::format("There is no menu item {}.", id.value_or(""))));
      return;
    }
    host.answer(call.call, Json());
    GtkWidget* widget = item->second;
    post([widget] { gtk_menu_item_activate(GTK_MENU_ITEM(widget)); });
    return;
  }
  services->call(call.name, call.args, [&host = host, id = call.call](Result<Json> result) {
    host.answer(id, std::move(result));
  });
}

void DesktopHost::Impl::deliver_answer(std::uint64_t id, const Outcome<std::string>& answer) {
  auto it = pending.find(id);
  if (it == pending.end()) return;  // the window is gone
  PendingReply reply = it->second;
  pending.erase(it);
  if (answer) {
    // The answer's JSON text as a string, which the page reads with JSON.parse: a large
    // answer then crosses to the web process as one string, not as a value built here and
    // copied over member by member.
    JSCValue* value = jsc_value_new_string(reply.context, answer->c_str());
    webkit_script_message_reply_return_value(reply.reply, value);
    g_object_unref(value);
  } else {
    // A failure settles the call with the object {"err": sentence, "ending": how it ended},
    // the keys of quillora-cli's answer line; the page's channel turns it into its rejection.
    // (Only the host's own refusals, before a call reaches the back end, reject.)
    const Failure& failure = answer.error();
    const std::string text =
        json_text(Json{{"err", failure.sentence}, {"ending", std::string(ending_name(failure.ending))}});
    JSCValue* value = jsc_value_new_from_json(reply.context, text.c_str());
    webkit_script_message_reply_return_value(reply.reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(reply.reply);
  g_object_unref(reply.context);
}

void DesktopHost::Impl::deliver_event(const std::string& script) {
  if (!window_alive) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}
}  // namespace quillora
