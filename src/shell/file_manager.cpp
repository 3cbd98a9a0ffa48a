/*
 * Shows a path in the desktop's file manager. The path is made absolute first; an existing item is
 * then shown through a D-Bus call on the session bus, while for a missing one its parent folder is
 * shown. If that call fails, its error is dropped and the parent folder is opened with the default
 * application instead, whose error is the one returned. All calls are synchronous, so the caller
 * waits for them.
 */
#include "shell/file_manager.h"

#include <gio/gio.h>

#include <filesystem>

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// The command runs on the main thread: a file manager that does not answer must not
// freeze the window for long.
constexpr int kCallTimeoutMs = 3000;

Error gio_error(const GError* error) {
  return err(error && error->message ? error->message : "error de GIO sin mensaje");
}

Result<std::string> file_uri(const fs::path& path) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return gio_error(error);
  return std::string(uri);
}

// A private connection for each call: nothing stays connected between reveals.
Result<void> call_file_manager(const char* method, const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) return gio_error(error);
  const auto flags =
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_autoptr(GDBusConnection) bus =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
  if (!bus) return gio_error(error);
  // The null entry ends the array: "^as" in the format below reads strings until it meets one. The
  // empty string after it is the startup id.
  const gchar* uris[] = {uri.c_str(), nullptr};
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, kFileManager, kFileManagerPath, kFileManager, method, g_variant_new("(^ass)", uris, ""),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  (void)g_dbus_connection_close_sync(bus, nullptr, nullptr);
  // Checked only after the connection is closed, so a failed call leaves none open; the close
  // passes no error pointer and cannot overwrite the call's error.
  if (!reply) return gio_error(error);
  return {};
}

Result<void> open_folder(const fs::path& folder) {
  g_autoptr(GFile) file = g_file_new_for_path(folder.c_str());
  // Without this test, a path that is a file would be launched in whatever application opens its
  // type.
  if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) != G_FILE_TYPE_DIRECTORY) {
    return err("no es una carpeta: " + folder.string());
  }
  auto uri = file_uri(folder);
  if (!uri) return Error{uri.error()};
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &error)) return gio_error(error);
  return {};
}

// "dir/" names "dir".
fs::path without_trailing_slash(fs::path path) {
  // "/a/b/" has an empty filename and becomes "/a/b", whose parent is then "/a". "/" has no
  // relative part and stays as it is.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

Result<void> reveal_in_file_manager(const std::string& path) {
  if (path.empty()) return err("ruta vacía");
  std::error_code ec;
  // g_filename_to_uri accepts absolute paths only, so a relative one is resolved against the
  // working directory here.
  const fs::path item = without_trailing_slash(fs::absolute(path, ec));
  if (ec) return err(ec.message());
  // An error in this test counts as not existing, and the parent folder is shown.
  const bool exists = fs::exists(item, ec);
  const fs::path folder = item.parent_path();  // "/" is its own parent
  auto uri = file_uri(exists ? item : folder);
  if (!uri) return Error{uri.error()};
  if (call_file_manager(exists ? "ShowItems" : "ShowFolders", *uri)) return {};
  return open_folder(folder);
}

}  // namespace velmora
