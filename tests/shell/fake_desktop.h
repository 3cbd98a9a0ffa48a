/*
 * Gives shell tests a desktop they can inspect, without touching the user's own. FakeDesktop
 * prepares folders, environment variables, a folder handler and a bus, and must exist before a
 * FakeFileManager, which looks up the session bus address. The file manager answers on its own
 * thread and stores calls under a mutex, while folder launches arrive through a text file written
 * by a separate process. Tests read both records after calling the shell.
 */
#pragma once
// A private desktop for the shell's tests: a session bus of its own (GTestDBus), a
// fake freedesktop file manager that records what it is asked, and a fake default
// handler for folders that records the folders it is launched on.

#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora::test {

// Sets the XDG folders to a private tree before GLib first reads them, registers a
// folder handler there and starts a private session bus. One per test program.
class FakeDesktop {
 public:
  FakeDesktop() {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velmora-desktop-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    namespace fs = std::filesystem;
    for (const char* dir : {"data/applications", "config", "home"})
      fs::create_directories(root_ / dir);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The search list names the private folder too, otherwise GLib would also look in the system
    // folders and could find the machine's own handlers.
    setenv("XDG_DATA_DIRS", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root_ / "config").c_str(), 1);

    const fs::path opener = root_ / "open-folder.sh";
    // The temporary stream is closed at the end of the statement, so the script is complete on
    // disk before anything can launch it. It appends, so several launches leave several lines.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_file().string()
                          << "'\n";
    // A newly written file has no execute permission, and Exec needs one to start the script.
    fs::permissions(opener, fs::perms::owner_all);
    std::ofstream(root_ / "data/applications/velmora-test-folders.desktop")
        << "[Desktop Entry]\nType=Application\nName=Folders\nExec=" << opener.string()
        << " %u\nMimeType=inode/directory;\nNoDisplay=true\n";
    std::ofstream(root_ / "config/mimeapps.list")
        << "[Default Applications]\ninode/directory=velmora-test-folders.desktop\n";

    // Bringing the test bus up also points DBUS_SESSION_BUS_ADDRESS at it, which is how later
    // session bus lookups in this process reach it.
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }

  ~FakeDesktop() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::filesystem::path& root() const { return root_; }

  // The folder handler's record: one line per launch (GIO hands it a local folder as a path).
  std::filesystem::path opened_file() const { return root_ / "opened.txt"; }
  // Before the first launch the file does not exist; the stream then fails to open and the result
  // is an empty list.
  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(opened_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The handler runs in its own process: wait for its record (a safety limit, not a timing check).
  std::vector<std::string> wait_opened(size_t count) const {
    // Returns as soon as count lines are there. After 20 seconds it returns whatever was recorded,
    // so the caller's comparison fails instead of the test hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (opened().size() < count && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return opened();
  }

 private:
  std::filesystem::path root_;
  GTestDBus* bus_ = nullptr;
};

struct FileManagerCall {
  std::string method;
  std::vector<std::string> uris;
  std::string startup_id;
};

// org.freedesktop.FileManager1 on the private bus, served from its own thread.
class FakeFileManager {
 public:
  enum class Reply { ok, error };

  // Returns only once the bus name has been requested and the object is registered, so a test can
  // call the shell right away. The thread starts in the body because the members declared after
  // thread_ must be initialised before serve() uses them.
  explicit FakeFileManager(Reply reply = Reply::ok) : reply_(reply) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return state_ != State::starting; });
    if (state_ == State::failed) {
      lock.unlock();
      // A constructor that throws gets no destructor call, and destroying a thread that is still
      // joinable would terminate the program.
      thread_.join();
      throw std::runtime_error("fake file manager: " + failure_);
    }
  }

  ~FakeFileManager() {
    // The quit is queued on the server's context, not called directly: serving is announced just
    // before the loop runs, and a direct quit in that gap would be lost and leave join() waiting.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  // Returns a copy, because on_call may append from the server thread as soon as the lock is
  // released.
  std::vector<FileManagerCall> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  enum class State { starting, serving, failed };

  // The three methods share one signature, an array of URIs and a startup id, which lets on_call
  // unpack them with a single format.
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' "
      "direction='in'/></method>"
      "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' "
      "direction='in'/></method>"
      "<method name='ShowItemProperties'><arg type='as' direction='in'/><arg type='s' "
      "direction='in'/>"
      "</method></interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    FileManagerCall call{method, {}, {}};
    GVariantIter* iter = nullptr;
    const gchar* startup = nullptr;
    // The iterator is ours to free, but "&s" only borrows text owned by params, so the strings are
    // copied into the call record.
    g_variant_get(params, "(as&s)", &iter, &startup);
    for (const gchar* uri = nullptr; g_variant_iter_next(iter, "&s", &uri);)
      call.uris.push_back(uri);
    g_variant_iter_free(iter);
    call.startup_id = startup;
    {
      // Recorded before the reply is sent, so a caller that has its answer, good or bad, will find
      // the call in calls().
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->calls_.push_back(std::move(call));
    }
    if (self->reply_ == Reply::ok) {
      // A null value stands for an empty result, which fits methods that declare no output.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "no window today");
    }
  }

  void set_state(State state, std::string failure = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    failure_ = std::move(failure);
    changed_.notify_all();
  }

  // Each step runs only if the one before it succeeded, so error is set at most once and the
  // cleanup below serves both outcomes by testing what was created.
  void serve() {
    context_ = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread default at registration.
    // Without this push, on_call would wait for the default main loop instead of this thread's.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint object = 0;
    if (address) {
      // Opens a separate connection instead of the process-wide shared one, so closing it at the
      // end does not affect the code under test.
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    }
    if (bus) node = g_dbus_node_info_new_for_xml(kXml, &error);
    if (node) {
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      object =
          g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                            node->interfaces[0], &vtable, this, nullptr, &error);
    }
    // The name is asked for last: once it is owned, callers can reach the connection, and the
    // object has to be there already.
    GVariant* owned = nullptr;
    if (object) {
      owned = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    }
    if (owned) {
      g_variant_unref(owned);
      // Calls that arrive between this announcement and the loop's start stay queued on the
      // context.
      set_state(State::serving);
      g_main_loop_run(loop_);
    } else {
      set_state(State::failed, error ? error->message : "unknown");
    }
    if (error) g_error_free(error);
    if (object) g_dbus_connection_unregister_object(bus, object);
    if (node) g_dbus_node_info_unref(node);
    if (bus) {
      // Closing the connection makes the bus drop the name, so a later test can run without a file
      // manager or start another one.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_free(address);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  const Reply reply_;
  std::thread thread_;
  // Both pointers are written by the server thread before it reports its state under the mutex, so
  // the destructor can read them without a lock.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  // Guards state_, failure_ and calls_, which both threads use.
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::starting;
  std::string failure_;
  std::vector<FileManagerCall> calls_;
};

}  // namespace velmora::test
