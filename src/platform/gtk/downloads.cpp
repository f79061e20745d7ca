/*
 * Asks the user where to put each download the web context announces. A download gets an entry in
 * pending_ when it starts, a save dialog when WebKit wants a destination, and either a destination
 * or a cancellation once the dialog is answered; the entry goes when the download finishes. The
 * static callbacks receive the DownloadPrompts object as their data and find the entry again by
 * the address of the download or dialog.
 */
#include "platform/gtk/downloads.h"

#include <string>

namespace kinloom::gtk {
namespace {

// Keeps only the last path component, so "../../a/b.txt" becomes "b.txt". A null or empty
// suggestion gives "." as its base name and ends up as "download", as does a bare separator.
std::string safe_file_name(const char* suggested) {
  const GCharPtr base{g_path_get_basename(suggested != nullptr ? suggested : "")};
  const std::string name = base ? base.get() : "";
  if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S) {
    return "download";
  }
  return name;
}

GObjectPtr<GtkFileChooserNative> save_dialog(GtkWindow* parent, const char* suggested_name) {
  auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      "Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Null when no download folder is configured; the chooser then picks its own starting folder.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(chooser, folder);
  }
  gtk_file_chooser_set_current_name(chooser, safe_file_name(suggested_name).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  return dialog;
}

}  // namespace

DownloadPrompts::DownloadPrompts(WebKitWebContext* context, GtkWindow* parent)
    : parent_(parent),
      download_started_(context, "download-started",
                        G_CALLBACK(&DownloadPrompts::on_download_started), this) {}

// Serves both kinds of callback by comparing addresses. Never pass null: an entry whose dialog is
// not yet open would match it.
DownloadPrompts::Pending* DownloadPrompts::find(const void* download_or_dialog) {
  for (auto& pending : pending_) {
    if (static_cast<const void*>(pending.download.get()) == download_or_dialog ||
        static_cast<const void*>(pending.dialog.get()) == download_or_dialog) {
      return &pending;
    }
  }
  return nullptr;
}

void DownloadPrompts::on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                                          gpointer self) {
  // A list keeps its entries in place, so a pointer from find() stays valid while other downloads
  // come and go.
  auto& pending = static_cast<DownloadPrompts*>(self)->pending_.emplace_back();
  pending.download = GObjectPtr<WebKitDownload>::share(download);
  pending.decide_destination = SignalConnection(
      download, "decide-destination", G_CALLBACK(&DownloadPrompts::on_decide_destination), self);
  pending.finished =
      SignalConnection(download, "finished", G_CALLBACK(&DownloadPrompts::on_finished), self);
}

gboolean DownloadPrompts::on_decide_destination(WebKitDownload* download, gchar* suggested_name,
                                                gpointer self) {
  auto& prompts = *static_cast<DownloadPrompts*>(self);
  auto* pending = prompts.find(download);
  if (pending == nullptr) {
    // With no entry there is nowhere to keep a dialog, so the download is stopped rather than left
    // waiting for an answer.
    webkit_download_cancel(download);
    return TRUE;
  }
  pending->dialog = save_dialog(prompts.parent_, suggested_name);
  pending->dialog_response = SignalConnection(
      pending->dialog.get(), "response", G_CALLBACK(&DownloadPrompts::on_dialog_response), self);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog.get()));
  return TRUE;  // answered once the dialog is
}

void DownloadPrompts::on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer self) {
  auto* pending = static_cast<DownloadPrompts*>(self)->find(dialog);
  if (pending == nullptr) {
    return;
  }
  // Cancelling can finish the download at once, which drops its entry: keep what is needed here.
  const auto download = GObjectPtr<WebKitDownload>::share(pending->download.get());
  // The dialog is still emitting its response, so this local keeps it alive until the handler
  // returns, even if the entry is dropped.
  const auto keep_dialog = std::move(pending->dialog);
  pending->dialog_response = SignalConnection{};

  // Any response but accept, such as closing the dialog, leaves this empty and leads to
  // cancelling.
  const auto file =
      response == GTK_RESPONSE_ACCEPT
          ? GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)))
          : GObjectPtr<GFile>{};
  if (file) {
    // The dialog has already asked before replacing an existing file.
    webkit_download_set_allow_overwrite(download.get(), TRUE);
    // Overwriting must be allowed before this call, which lets the download proceed.
    webkit_download_set_destination(download.get(),
                                    compat::download_destination(file.get()).c_str());
  } else {
    webkit_download_cancel(download.get());
  }
}

void DownloadPrompts::on_finished(WebKitDownload* download, gpointer self) {
  // WebKit emits "finished" after a failure or cancellation too, so this one handler clears
  // entries for every outcome.
  static_cast<DownloadPrompts*>(self)->pending_.remove_if(
      [download](const Pending& p) { return p.download.get() == download; });
}

}  // namespace kinloom::gtk
