// The toolkit's cost, next to peers measured in the same run:
//   - a full paint of the main window (start and progress pages, at 100 % and 200 %) beside
//     painting one ready picture of the same window, the least any paint can cost;
//   - process start to the first painted frame of the main window beside a bare GTK window
//     of the same size (needs a display: run under xvfb-run).
// Run by hand: xvfb-run -a build/release/bench/skin_paint_bench
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "toolkit/offscreen.h"
#include "toolkit/resource_package.h"
#include "toolkit/skin_preview.h"
#include "toolkit/window_impl_base.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times each run on its own and returns the middle one after sorting; with an even count it takes
// the upper of the two middle values. runs must be at least 1.
double medianSeconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto started = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void useSkinFolder() {
    // The skin folder from the build, turned into the path form the toolkit expects.
    uikit::setResourceFolder(platform::toWindowsPath(TARVIK_SKIN_DIR));
}

void paintBenchmarks() {
    useSkinFolder();
    std::printf("%-32s %12s %12s %8s\n", "main window paint", "ours (ms)", "peer (ms)", "ratio");
    for (const int page : {0, 2}) {
        for (const int scale : {1, 2}) {
            // Each page and scale pair gets its own manager and preview, so no row carries state
            // from another.
            uikit::CPaintManagerUI manager;
            uikit::PreviewOptions options;
            options.layout = "mainframe.xml";
            options.pages.emplace_back(L"maintab", page);
            std::string error;
            if (!uikit::buildPreview(manager, options, error)) {
                std::fprintf(stderr, "skin_paint_bench: %s\n", error.c_str());
                return;
            }
            // The window rendered once at this scale; the peer only copies it and never repaints
            // it.
            const uikit::SurfacePtr ready = uikit::renderWindow(manager, scale);
            const uikit::UiSize size = manager.getClientSize();
            // Sized in device pixels and given the device scale, so paint draws in window units; a
            // client of w by h at scale 2 gets a 2w by 2h surface.
            uikit::SurfacePtr target(
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx * scale, size.cy * scale));
            cairo_surface_set_device_scale(target.get(), scale, scale);
            // 51 runs give an odd count, so the median is a single middle value.
            const double ours = medianSeconds(51, [&] {
                cairo_t* cr = cairo_create(target.get());
                manager.paint(cr);
                cairo_destroy(cr);
                cairo_surface_flush(target.get());
            });
            const double peer = medianSeconds(51, [&] {
                cairo_t* cr = cairo_create(target.get());
                // The ready picture is already in device pixels, so scaling by 1/scale undoes the
                // target's device scale and the copy lands pixel for pixel.
                cairo_scale(cr, 1.0 / scale, 1.0 / scale);
                cairo_set_source_surface(cr, ready.get(), 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
                cairo_surface_flush(target.get());
            });
            char label[64];
            // "%d00 %%" turns scale 2 into "200 %".
            std::snprintf(label, sizeof label, "page %d at %d00 %%", page, scale);
            std::printf("%-32s %12.3f %12.3f %8.1f\n", label, ours * 1e3, peer * 1e3, ours / peer);
        }
    }
}

// Used only in the child process. Its first paint prints the line the parent waits for and ends
// the process.
class MainWindow : public uikit::WindowImplBase {
  public:
    std::wstring getWindowClassName() const override { return L"cmainframe"; }
    std::wstring getSkinFile() const override { return L"mainframe.xml"; }
    void onPaint(cairo_t* cr) override {
        WindowImplBase::onPaint(cr);
        reportFirstFrame();
    }
    static void reportFirstFrame() {
        std::puts("painted");
        std::fflush(stdout);
        // _Exit skips destructors and atexit handlers, so nothing is torn down after the flushed
        // "painted" line.
        std::_Exit(0);
    }
};

// The child's side: open the window and report its first frame.
int firstFrame(bool skin) {
    // Without a display the child returns 1 and prints nothing, so timeChild records -1.
    if (!gtk_init_check(nullptr, nullptr)) {
        return 1;
    }
    if (skin) {
        useSkinFolder();
        // Static, so it is never destroyed; the process ends through reportFirstFrame or the
        // return after gtk_main.
        static MainWindow window;
        if (!window.create(nullptr, L"")) {
            return 1;
        }
        window.paintManager().setLanguageFonts(L"Roboto");
        window.centerWindow();
        window.showWindow();
    } else {
        // The bare peer: an undecorated window whose 720 by 460 drawing area reports the first
        // frame from its draw handler.
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, 720, 460);
        gtk_container_add(GTK_CONTAINER(window), area);
        // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK.
        g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) {
                             MainWindow::reportFirstFrame();
                             return FALSE;
                         }),
                         nullptr);
        gtk_widget_show_all(window);
    }
    // Returns only if the loop ends without a paint, so 1 marks that failure.
    gtk_main();
    return 1;
}

// Start of the process to its "painted" line.
double timeChild(const char* self, const char* mode) {
    // The clock starts before fork, so the time covers process start, toolkit set-up and the first
    // paint. Any failure gives -1.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return -1;
    }
    const auto started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        execl(self, self, mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    // One read of at most 15 bytes into a zeroed buffer keeps the line terminated for the compare.
    char line[16] = {};
    const ssize_t got = read(pipeFds[0], line, sizeof line - 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got > 0 && std::strncmp(line, "painted", 7) == 0 ? seconds : -1;
}

void startBenchmarks(const char* self) {
    // Without DISPLAY the children cannot open windows, so the start rows are skipped.
    if (!std::getenv("DISPLAY")) {
        std::puts("first frame: no display (run under xvfb-run)");
        return;
    }
    std::vector<double> ours;
    std::vector<double> peer;
    // Ours and the peer alternate over seven rounds, so drift during the run touches both alike;
    // the fourth sorted value of each is reported.
    for (int i = 0; i < 7; ++i) {
        ours.push_back(timeChild(self, "--first-frame"));
        peer.push_back(timeChild(self, "--first-frame-blank"));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const double o = ours[ours.size() / 2];
    const double p = peer[peer.size() / 2];
    // A failed child gives -1, which sorts first, so the median is negative only when at least
    // four of the seven children failed.
    if (o < 0 || p < 0) {
        std::puts("first frame: a child did not paint");
        return;
    }
    std::printf("%-32s %12.1f %12.1f %8.2f\n", "start to first frame", o * 1e3, p * 1e3, o / p);
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes are checked first, so a child process never runs the benchmarks itself.
    if (argc > 1 && std::strcmp(argv[1], "--first-frame") == 0) {
        return firstFrame(true);
    }
    if (argc > 1 && std::strcmp(argv[1], "--first-frame-blank") == 0) {
        return firstFrame(false);
    }
    paintBenchmarks();
    startBenchmarks(argv[0]);
    return 0;
}
