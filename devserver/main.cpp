/*
 * Command-line entry point for the test server. It turns the options into absolute paths and
 * starts the server. It then publishes a JSON description of the listening server to stdout and,
 * if asked, to a state file. It runs the GLib main loop until SIGTERM or SIGINT and removes the
 * state file on the way out. Exit code 2 means bad arguments, and 1 means the server could not
 * start or the state file could not be written.
 */
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "devserver/server.h"
#include "utility/c_handles.h"

namespace {

struct Arguments {
    devserver::ServerOptions options;
    std::string stateFile;
};

std::string absolute(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

bool parseArguments(int argc, char** argv, Arguments& arguments) {
    char* root = nullptr;
    char* data = nullptr;
    char* state = nullptr;
    GOptionEntry entries[] = {
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &root, "Folder of static files (default: .)", "DIR"},
        {"data", 0, 0, G_OPTION_ARG_FILENAME, &data,
         "Folder for the CA and certificates, kept between runs", "DIR"},
        {"state", 0, 0, G_OPTION_ARG_FILENAME, &state,
         "Write the ports and file paths to FILE once listening", "FILE"},
        {},
    };
    const utility::GOptionContextPtr context(
        g_option_context_new("- the local maker server for tests"));
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    GError* raw = nullptr;
    bool parsed = g_option_context_parse(context.get(), &argc, &argv, &raw);
    // GOption fills these strings with GLib-allocated copies, so they are freed on both the error
    // and the success path.
    utility::GCharPtr rootOwner(root), dataOwner(data), stateOwner(state);
    if (!parsed) {
        utility::GErrorPtr failure(raw);
        std::fprintf(stderr, "tarvik-devserver: %s\n", failure->message);
        return false;
    }
    // Used when --data is not given, so certificates persist in the user's data folder across
    // runs.
    std::string defaultData = std::string(g_get_user_data_dir()) + "/tarvik/devserver";
    arguments.options.rootDir = absolute(root ? root : ".");
    arguments.options.dataDir = absolute(data ? data : defaultData);
    // An empty string means no state file was requested; main tests for exactly that.
    arguments.stateFile = state ? absolute(state) : "";
    return true;
}

gboolean quitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    // Keeping the source does no harm, because quitting the loop ends main right after.
    return G_SOURCE_CONTINUE;
}

}  // namespace

// Read by AddressSanitizer builds only. Their leak checker crashes at exit scanning the dynamic
// TLS of the TLS library's handshake threads; without that scan the leak check still runs.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        return 2;
    }
    // Writing to a client that hung up would otherwise kill the process. With SIGPIPE ignored, the
    // write just fails and the response is closed.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    std::unique_ptr<devserver::Server> server = devserver::Server::start(arguments.options, error);
    if (!server) {
        std::fprintf(stderr, "tarvik-devserver: %s\n", error.c_str());
        return 1;
    }
    // The file is written before stdout is flushed, so a reader that waits for the stdout line can
    // rely on the file already existing.
    std::string state = server->stateJson() + "\n";
    if (!arguments.stateFile.empty() &&
        !g_file_set_contents(arguments.stateFile.c_str(), state.c_str(),
                             static_cast<gssize>(state.size()), nullptr)) {
        std::fprintf(stderr, "tarvik-devserver: cannot write %s\n", arguments.stateFile.c_str());
        return 1;
    }
    std::fputs(state.c_str(), stdout);
    // Flushed at once because stdout is often a pipe that a test harness reads before the server
    // exits.
    std::fflush(stdout);

    const utility::GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
    // Either signal quits the loop, so the state file is removed and the server is torn down
    // normally.
    g_unix_signal_add(SIGTERM, quitLoop, loop.get());
    g_unix_signal_add(SIGINT, quitLoop, loop.get());
    g_main_loop_run(loop.get());

    // A state file left behind would point clients at ports nobody listens on any more.
    if (!arguments.stateFile.empty()) {
        std::remove(arguments.stateFile.c_str());
    }
    return 0;
}
