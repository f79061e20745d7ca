// Build-time tool: scales the application icon to the sizes a Windows icon file carries.
//
//   kinloom-icon-sizes <out prefix> <source png> <size>...   writes <out prefix>-<size>.png,
//                                                            32-bit RGBA, for each size
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Frees the error after printing it, so callers must not touch it again, and returns 1 for use as
// the exit status.
int fail(const std::string& message, GError* error = nullptr) {
  std::fprintf(stderr, "kinloom-icon-sizes: %s%s%s\n", message.c_str(), error ? ": " : "",
               error ? error->message : "");
  if (error != nullptr) {
    g_error_free(error);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Four counts the program's own name, so at least one size is required.
  if (argc < 4) {
    return fail("usage: kinloom-icon-sizes <out prefix> <source png> <size>...");
  }
  GError* error = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[2], &error);
  if (source == nullptr) {
    return fail(std::string{"cannot read "} + argv[2], error);
  }
  if (!gdk_pixbuf_get_has_alpha(source)) {
    g_object_unref(source);
    return fail("the source icon has no alpha channel");
  }
  int status = 0;
  for (int i = 3; i < argc && status == 0; ++i) {
    // atoi gives 0 for text that is no number, which the range check then refuses.
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > 256) {
      status = fail(std::string{"not a size: "} + argv[i]);
      break;
    }
    // Both sides get the same length, so a source that is not square is stretched.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
    const std::string out = std::string{argv[1]} + "-" + std::to_string(size) + ".png";
    // With prefix "icon" and size 48 this writes icon-48.png. A failure sets status, which ends
    // the loop after this round's image is released.
    if (scaled == nullptr || !gdk_pixbuf_save(scaled, out.c_str(), "png", &error, nullptr)) {
      status = fail("cannot write " + out, error);
    }
    if (scaled != nullptr) {
      g_object_unref(scaled);
    }
  }
  g_object_unref(source);
  return status;
}
