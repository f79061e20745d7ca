#include "platform/gtk/first_paint_probe.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace kinloom::gtk {
namespace {

// A frame callback runs before the frame paints; the second one runs once the first has painted.
// A page that marks its own start ("kinloom:script") is followed until it has drawn its data; then
// the page's timeline goes back as JSON: its origin on the wall clock, the navigation's steps and
// the page's own marks and measures, in milliseconds from that origin.
constexpr char kAfterFirstPaint[] =
    "const frame = () => new Promise(done => requestAnimationFrame(done));"
    "await frame(); await frame();"
    "const marked = name => performance.getEntriesByName(name).length > 0;"
    "for (let i = 0; marked('kinloom:script') && !marked('kinloom:drawn') && i < 1500; i++)"
    "  await new Promise(done => setTimeout(done, 10));"
    "const [nav] = performance.getEntriesByType('navigation');"
    "const steps = nav ? ['fetchStart', 'responseEnd', 'domInteractive', 'loadEventEnd']"
    "  .map(name => ({name, startTime: nav[name], duration: 0})) : [];"
    "const own = performance.getEntries().filter(e => e.entryType === 'mark' ||"
    "  e.entryType === 'measure' || e.entryType === 'paint' || e.entryType === 'resource');"
    "return JSON.stringify({origin: performance.timeOrigin, entries: [...steps, ...own].map("
    "  e => ({name: e.name, start: Math.round(e.startTime), duration: Math.round(e.duration)}))});";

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
    if (jsc_value_is_string(value.get())) {
      const GCharPtr timeline{jsc_value_to_string(value.get())};
      std::printf("timeline %s\n", timeline.get());
    }
    std::fflush(stdout);
  }
  static_cast<FirstPaintProbe*>(self)->done_();
}

}  // namespace kinloom::gtk
