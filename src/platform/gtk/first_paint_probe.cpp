#include "platform/gtk/first_paint_probe.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace kinloom::gtk {
namespace {

// A frame callback runs before the frame paints; the second one runs once the first has painted.
constexpr char kAfterFirstPaint[] =
    "await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));"
    "return true;";

long long realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

FirstPaintProbe::FirstPaintProbe(WebKitWebView* view, std::function<void()> done)
    : done_(std::move(done)),
      load_changed_(view, "load-changed", G_CALLBACK(&FirstPaintProbe::on_load_changed), this) {}

void FirstPaintProbe::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  webkit_web_view_call_async_javascript_function(view, kAfterFirstPaint, -1, nullptr, nullptr,
                                                 nullptr, nullptr, &FirstPaintProbe::on_painted,
                                                 self);
}

void FirstPaintProbe::on_painted(GObject* view, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  const GObjectPtr<JSCValue> value =
      GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
          WEBKIT_WEB_VIEW(view), result, &raw_error));
  const GErrorPtr error{raw_error};
  if (error) {
    std::fprintf(stderr, "first paint probe: %s\n", error->message);
  } else {
    std::printf("first-paint-realtime-ns %lld\n", realtime_ns());
    std::fflush(stdout);
  }
  static_cast<FirstPaintProbe*>(self)->done_();
}

}  // namespace kinloom::gtk
