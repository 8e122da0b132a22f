#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How download and installation progress become texts and bar values on the progress and app
// pages. Pure functions, so every number format can be checked without a window.
namespace ui {

// The progress page after a system HTTP progress report.
struct NetProgressView {
    std::wstring sizeText;    // "35.20M/512.77M"
    std::wstring statusText;  // "Downloading...(42%)"
    int barValue = 0;
    int stage = 0;
};

// Empty when either byte count is 0: the size line is then only shown, nothing else changes.
// `downloadingText` is the "Label_downloading" text.
std::optional<NetProgressView> netProgressView(int percent, int bytesDone, int bytesTotal,
                                               const std::wstring& languageCode,
                                               const std::wstring& downloadingText);

// Bytes done as the size line shows them: "512.00B", "1.50KB", "35.20M".
std::wstring doneSizeText(int bytesDone);

// The status line and bar after a libcurl progress report.
std::wstring curlStatusText(int percent, const std::wstring& downloadingText);
int curlBarValue(int percent);

// The installation bar shows the animated value capped below full.
int installBarValue(int installProgress);
inline constexpr int kInstallBarStep = 2;
// Faster when an up-to-date Tarvik9 is already installed and only TarvikX installs.
inline constexpr unsigned kInstallTickFastMs = 300;
inline constexpr unsigned kInstallTickSlowMs = 1500;

// App downloads: whether a report made on the downloader's thread at `now` reaches the window.
// `lastForwarded` is updated when it does. The final report always goes through.
bool forwardApkProgress(uint32_t now, uint32_t& lastForwarded, int64_t done, int64_t total);

// The app page's status line (with the percentage in colour markup) for a forwarded report.
// `downloadingText` is the "progress_downloading_label2" text; `taskCount` the number of apps.
std::wstring apkProgressText(const std::wstring& downloadingText, const std::wstring& fileName,
                             int apkIndex, size_t taskCount, int64_t done, int64_t total);
int apkPercent(int64_t done, int64_t total);
int apkBarValue(int percent);

// One tick of the app installation bar: the next value, and whether the animation ends there.
struct ApkAnimationStep {
    int value = 0;
    bool finished = false;
};
ApkAnimationStep nextApkAnimationStep(int value);
inline constexpr unsigned kApkAnimationTimerId = 800;
inline constexpr unsigned kApkAnimationPeriodMs = 500;

}  // namespace ui
