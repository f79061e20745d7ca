// kinloom-reminders: announces the family's reminders while the Kinloom window is closed. It is
// started at login by the autostart entry that the Reminders screen's setting writes, and stops
// when the setting removes that entry. It reads the family document from the data folder again
// whenever the file changes, and otherwise sleeps until the next reminder is due.
//
// A program of its own rather than the main one under another name: it needs no GTK, no web view
// and no window, so it stays small while it waits all day.

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "lib/document_folder.h"
#include "reminders/due.h"
#include "reminders/ledger.h"
#include "reminders/paths.h"

namespace kinloom::reminders {
namespace {

namespace fs = std::filesystem;

// The longest sleep: a computer that was suspended meanwhile is caught up within this.
constexpr guint kLongestSleepSeconds = 15 * 60;
// Several file events come with one save; the document is read once they settle.
constexpr guint kReadDelayMs = 200;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

template <class T>
struct GUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, GUnref<T>>;

class Service {
 public:
  Service(Paths paths, GDBusConnection* bus)
      : paths_(std::move(paths)),
        folder_(paths_.documents),
        ledger_(paths_.data),
        bus_(bus),
        loop_(g_main_loop_new(nullptr, FALSE)) {}

  ~Service() {
    if (timer_ != 0) {
      g_source_remove(timer_);
    }
    if (reread_ != 0) {
      g_source_remove(reread_);
    }
    if (actions_ != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, actions_);
    }
    g_main_loop_unref(loop_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int run() {
    actions_ = g_dbus_connection_signal_subscribe(bus_, nullptr, "org.freedesktop.Notifications",
                                                  "ActionInvoked", "/org/freedesktop/Notifications",
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  &Service::on_action, this, nullptr);
    documents_ = watch(paths_.documents, true);
    entry_ = watch(paths_.autostart_entry, false);
    read_document();
    check();
    g_main_loop_run(loop_);
    return 0;
  }

 private:
  Owned<GFileMonitor> watch(const fs::path& path, bool directory) {
    const Owned<GFile> file{g_file_new_for_path(path.c_str())};
    GError* error = nullptr;
    GFileMonitor* monitor =
        directory
            ? g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &error)
            : g_file_monitor_file(file.get(), G_FILE_MONITOR_NONE, nullptr, &error);
    if (monitor == nullptr) {
      std::fprintf(stderr, "kinloom-reminders: cannot watch %s: %s\n", path.c_str(),
                   error->message);
      g_error_free(error);
      return Owned<GFileMonitor>{};
    }
    g_signal_connect(
        monitor, "changed",
        directory ? G_CALLBACK(&Service::on_document_event) : G_CALLBACK(&Service::on_entry_event),
        this);
    return Owned<GFileMonitor>{monitor};
  }

  void read_document() {
    auto text = folder_.read(StoredItem::Document);
    Result<Family> family = text && text.value() ? read_family(*text.value())
                            : text               ? Result<Family>{Family{}}
                                                 : Result<Family>{text.error()};
    if (!family) {
      // Keeps what it knew: a document half-way through a change by hand is no reason to go quiet.
      std::fprintf(stderr, "kinloom-reminders: %s\n", family.error().message.c_str());
      return;
    }
    family_ = std::move(family.value());
  }

  // Announces what fell due since the last check, and sleeps until the next reminder.
  void check() {
    const std::int64_t now = now_ms();
    auto last = ledger_.last_check();
    const std::int64_t since = last && last.value() ? *last.value() : now;
    // What fell due while nothing was watching (the computer was off or asleep) is summed up once.
    auto missed = ledger_.claim(due_between(family_, since, now - kAnnounceWindowMs), now);
    auto due = ledger_.claim(due_between(family_, now - kAnnounceWindowMs, now), now);
    if (missed && !missed.value().empty()) {
      notify(missed_summary(missed.value().size()), "");
    }
    if (due) {
      for (const auto& announcement : due.value()) {
        notify(announcement.title, announcement.body);
      }
    } else {
      std::fprintf(stderr, "kinloom-reminders: %s\n", due.error().message.c_str());
    }
    arm(now);
  }

  void arm(std::int64_t now) {
    if (timer_ != 0) {
      g_source_remove(timer_);
    }
    guint seconds = kLongestSleepSeconds;
    if (const auto next = next_due(family_, now)) {
      // Rounded up, so the wake-up finds the reminder due.
      seconds = static_cast<guint>(
          std::clamp<std::int64_t>((*next - now + 999) / 1000, 1, kLongestSleepSeconds));
    }
    timer_ = g_timeout_add_seconds(seconds, &Service::on_timer, this);
  }

  void notify(const std::string& title, const std::string& body) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const char* word : {"default", "Open", "open", "Open"}) {
      g_variant_builder_add(&actions, "s", word);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kAppId));
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Kinloom", 0U, kAppId, title.c_str(), body.c_str(),
                      &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, &error);
    if (answer == nullptr) {
      std::fprintf(stderr, "kinloom-reminders: cannot notify: %s\n", error->message);
      g_error_free(error);
      return;
    }
    guint32 id = 0;
    g_variant_get(answer, "(u)", &id);
    g_variant_unref(answer);
    shown_.insert(id);
  }

  // Opens Kinloom on its Reminders section, or raises an open window there: the program takes
  // no arguments, so the section is left in the data folder for the window to pick up.
  void open_program() {
    if (auto written = write_open_request(paths_); !written) {
      std::fprintf(stderr, "kinloom-reminders: %s\n", written.error().message.c_str());
    }
    if (window_open(paths_.data)) {
      return;
    }
    const std::string program = paths_.program.string();
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
      std::fprintf(stderr, "kinloom-reminders: cannot start %s: %s\n", program.c_str(),
                   error->message);
      g_error_free(error);
    }
  }

  static gboolean on_timer(gpointer self) {
    auto& service = *static_cast<Service*>(self);
    service.timer_ = 0;
    service.check();
    return G_SOURCE_REMOVE;
  }

  static void on_document_event(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent,
                                gpointer self) {
    auto& service = *static_cast<Service*>(self);
    const auto names_document = [](GFile* f) {
      if (f == nullptr) {
        return false;
      }
      gchar* name = g_file_get_basename(f);
      const bool is = name != nullptr && kDocumentFile == name;
      g_free(name);
      return is;
    };
    if (!names_document(file) && !names_document(other)) {
      return;
    }
    if (service.reread_ != 0) {
      g_source_remove(service.reread_);
    }
    service.reread_ = g_timeout_add(kReadDelayMs, &Service::on_reread, self);
  }

  static gboolean on_reread(gpointer self) {
    auto& service = *static_cast<Service*>(self);
    service.reread_ = 0;
    service.read_document();
    service.check();
    return G_SOURCE_REMOVE;
  }

  static void on_entry_event(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event,
                             gpointer self) {
    // The setting was turned off: the entry went, and so does the service.
    if (event == G_FILE_MONITOR_EVENT_DELETED) {
      g_main_loop_quit(static_cast<Service*>(self)->loop_);
    }
  }

  static void on_action(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer self) {
    auto& service = *static_cast<Service*>(self);
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (service.shown_.contains(id)) {
      service.open_program();
    }
  }

  Paths paths_;
  DocumentFolder folder_;
  Ledger ledger_;
  GDBusConnection* bus_;
  GMainLoop* loop_;
  Family family_;
  std::set<guint32> shown_;
  Owned<GFileMonitor> documents_;
  Owned<GFileMonitor> entry_;
  guint timer_ = 0;
  guint reread_ = 0;
  guint actions_ = 0;
};

// Held for the service's life: a second copy (the login's and the setting's) leaves at once.
bool only_copy(const fs::path& data) {
  std::error_code ec;
  fs::create_directories(data, ec);
  const int fd =
      ::open((data / "reminders-service.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;  // kept open until the process ends
}

}  // namespace
}  // namespace kinloom::reminders

int main() {
  using namespace kinloom::reminders;
  const Paths paths = service_paths();
  if (!std::filesystem::exists(paths.autostart_entry)) {
    std::fprintf(stderr, "kinloom-reminders: reminders for a closed Kinloom are turned off\n");
    return 0;
  }
  if (!only_copy(paths.data)) {
    return 0;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "kinloom-reminders: no session bus: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  const int code = Service{paths, bus}.run();
  g_object_unref(bus);
  return code;
}
