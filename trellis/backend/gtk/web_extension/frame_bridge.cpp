// The web-process extension: the bridge's posted-message entry point in
// every frame, window.webkit.messageHandlers.trellis.postMessage(text),
// which gives a promise of the reply text. The engine's own script message
// handlers cannot say which frame posted, so the entry point is native
// here: it reads the posting frame's URL from the engine, where the page
// cannot reach it, and sends it to the web view with the text
// (posted_call_message.h).

#include <gmodule.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>

#include "trellis/app/bridge_protocol.h"
#include "trellis/backend/gtk/glib_holders.h"
#include "trellis/backend/gtk/web_extension/posted_call_message.h"

namespace trellis::backend::gtk {
namespace {

WebKitWebExtension* g_extension = nullptr;

// What each frame's entry point knows of where it lives.
struct FrameEntry {
  explicit FrameEntry(WebKitFrame* frame, guint64 page) : page_id(page) { g_weak_ref_init(&this->frame, frame); }
  ~FrameEntry() { g_weak_ref_clear(&frame); }
  FrameEntry(const FrameEntry&) = delete;
  FrameEntry& operator=(const FrameEntry&) = delete;

  GWeakRef frame;
  guint64 page_id;
};

// A posted call waiting for the view's reply.
struct PendingCall {
  GObjectRef<JSCValue> resolve;
  GObjectRef<JSCValue> reject;
};

void settle(const GObjectRef<JSCValue>& function, GBytes* text) {
  JSCContext* context = jsc_value_get_context(function.get());
  auto value = adopt_ref(jsc_value_new_string_from_bytes(context, text));
  // What the promise's own function gives back is no answer of ours.
  auto returned = adopt_ref(jsc_value_function_call(function.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

void settle(const GObjectRef<JSCValue>& function, const std::string& text) {
  GBytesRef bytes(g_bytes_new(text.data(), text.size()));
  settle(function, bytes.get());
}

// The frame's URL, or none when the call does not come from the document
// the frame shows now: a function kept from a document that the frame has
// left (or from a frame that is gone) speaks for nobody.
GVariant* posting_frame_url(FrameEntry& entry) {
  auto frame = adopt_ref(static_cast<WebKitFrame*>(g_weak_ref_get(&entry.frame)));
  if (!frame) return nullptr;
  auto shown = adopt_ref(webkit_frame_get_js_context_for_script_world(frame.get(), webkit_script_world_get_default()));
  if (!shown || shown.get() != jsc_context_get_current()) return nullptr;
  const char* uri = webkit_frame_get_uri(frame.get());
  if (uri == nullptr || uri[0] == '\0') return nullptr;
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, uri, std::strlen(uri), 1);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GErrorHolder error;
  auto reply = adopt_ref(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  if (!reply) {
    settle(call->reject, "the bridge message was not answered: " + error.message());
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply.get());
  if (g_strcmp0(webkit_user_message_get_name(reply.get()), kPostedCallReply) == 0 && parameters != nullptr &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
    GBytesRef text(g_variant_get_data_as_bytes(parameters));
    settle(call->resolve, text.get());
    return;
  }
  settle(call->reject, "no answer");
}

void post_from_frame(JSCValue* message, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto& entry = *static_cast<FrameEntry*>(data);
  auto call = std::make_unique<PendingCall>(PendingCall{retain_ref(resolve), retain_ref(reject)});
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, entry.page_id);
  if (page == nullptr) {
    settle(call->reject, "the page that posted the bridge message is gone");
    return;
  }
  GVariant* frame_url = posting_frame_url(entry);
  GVariant* text = nullptr;
  if (jsc_value_is_string(message)) {
    GBytesRef bytes(jsc_value_to_string_as_bytes(message));
    text = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes.get(), TRUE);
  }
  GVariant* fields[] = {g_variant_new_maybe(G_VARIANT_TYPE_BYTESTRING, frame_url),
                        g_variant_new_maybe(G_VARIANT_TYPE_BYTESTRING, text)};
  WebKitUserMessage* sent = webkit_user_message_new(kPostedCall, g_variant_new_tuple(fields, 2));
  webkit_web_page_send_message_to_view(page, sent, nullptr, &on_reply, call.release());
}

void delete_entry(gpointer data) { std::unique_ptr<FrameEntry>(static_cast<FrameEntry*>(data)); }

// Runs in the frame before any of its scripts: the built-ins it uses are
// taken while they are still the engine's.
std::string entry_point_script() {
  const std::string handler_name(app::kBridgeMessageHandler);
  return R"((function (send) {
  "use strict";
  var NativePromise = Promise;
  var freeze = Object.freeze;
  var handlers = {};
  handlers[")" + handler_name + R"("] = freeze({
    postMessage: function postMessage(message) {
      return new NativePromise(function (resolve, reject) {
        // More UTF-16 units than a call may have bytes: refused before the
        // text is copied out of the engine.
        if (typeof message === "string" && message.length > )" + std::to_string(app::kMaxCallBytes) + R"() {
          reject(")" + app::call_too_large_text() + R"(");
          return;
        }
        send(message, resolve, reject);
      });
    }
  });
  Object.defineProperty(window, "webkit", {value: freeze({messageHandlers: freeze(handlers)}), configurable: true});
}))";
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  auto context = adopt_ref(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  auto entry = std::make_unique<FrameEntry>(frame, webkit_web_page_get_id(page));
  auto send = adopt_ref(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(&post_from_frame),
                                               entry.release(), &delete_entry,
                                               G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  const std::string script = entry_point_script();
  auto install = adopt_ref(jsc_context_evaluate_with_source_uri(context.get(), script.c_str(),
                                                                static_cast<gssize>(script.size()),
                                                                "trellis-web-extension", 1));
  auto done = adopt_ref(jsc_value_function_call(install.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_NONE));
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    g_printerr("trellis: the bridge's entry point could not be put into a frame: %s\n",
               jsc_exception_get_message(exception));
    jsc_context_clear_exception(context.get());
  }
}

}  // namespace
}  // namespace trellis::backend::gtk

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  using namespace trellis::backend::gtk;
  g_extension = extension;
  // Only the pages' own world: scripts of other worlds never post calls.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&on_window_object_cleared),
                   nullptr);
}
