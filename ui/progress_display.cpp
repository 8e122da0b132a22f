/*
 * Pure functions that turn download and installation progress numbers into the status texts, size
 * texts and bar values that the pages display. System HTTP reports, libcurl reports, app downloads
 * and the installation animations each have their own rules for raising the bar off zero and
 * holding it below full.
 */
#include "ui/progress_display.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

namespace ui {

namespace {

// kMiB is a double for fractional megabytes; kMiBBytes is an integer for the whole-megabyte
// figures on the app line.
constexpr double kMiB = 1048576.0;
constexpr int64_t kMiBBytes = 1048576;

std::wstring twoDecimals(double value) {
    return fmt::format(L"{:.2f}", value);
}

}  // namespace

std::wstring doneSizeText(int bytesDone) {
    if (bytesDone < 1024) {
        // Values pass through float before formatting; for example, 1536 bytes becomes 1.5 and
        // shows as "1.50KB".
        return twoDecimals(static_cast<float>(bytesDone)) + L"B";
    }
    if (bytesDone < 1048576) {
        return twoDecimals(static_cast<float>(bytesDone / 1024.0)) + L"KB";
    }
    return twoDecimals(static_cast<float>(bytesDone / kMiB)) + L"M";
}

std::optional<NetProgressView> netProgressView(int percent, int bytesDone, int bytesTotal,
                                               const std::wstring& languageCode,
                                               const std::wstring& downloadingText) {
    if (bytesDone == 0 || bytesTotal == 0) {
        return std::nullopt;
    }
    NetProgressView view;
    // The total is always shown in megabytes, even when the amount done is shown in B or KB; for
    // example, 537682001 bytes becomes "512.77M".
    view.sizeText = doneSizeText(bytesDone) + L"/" + twoDecimals(bytesTotal / kMiB) + L"M";
    view.statusText = downloadingText + L"(";
    const bool arabic = languageCode == L"ar";
    // For Arabic, neither the percentage nor the closing bracket is added, so the line ends at
    // "(".
    if (!arabic) {
        if (percent != 0) {
            view.statusText += std::to_wstring(percent);
        } else {
            const double ratio = static_cast<double>(bytesDone) / bytesTotal;
            // This shows the fraction done and not a percentage: 50 MiB of 100 MiB gives 0.5,
            // shown as "0.5%", while 1 of 101 MiB (about 0.0099) shows as "0".
            view.statusText += ratio > 0.0099999 ? fmt::format(L"{:.1f}", ratio) : L"0";
        }
        view.statusText += L"%)";
    }
    // Outside Arabic, the bar is raised to at least 3, and stage counts 0 and 1 as stage 1.
    view.barValue = arabic ? percent : std::max(percent, 3);
    view.stage = percent < 2 ? 1 : percent;
    return view;
}

std::wstring curlStatusText(int percent, const std::wstring& downloadingText) {
    return downloadingText + L"(" + std::to_wstring(percent) + L"%)";
}

int curlBarValue(int percent) {
    return std::max(percent, 3);
}

int installBarValue(int installProgress) {
    return std::min(installProgress, 99);
}

bool forwardApkProgress(uint32_t now, uint32_t& lastForwarded, int64_t done, int64_t total) {
    // Unsigned difference: correct across the tick count's wrap.
    if (now - lastForwarded < 1000 && total > done) {
        return false;
    }
    // When total <= done the report is forwarded whatever the interval. For example, with the last
    // forward at 5000, a report at 5999 is held back unless it is the final one.
    lastForwarded = now;
    return true;
}

int apkPercent(int64_t done, int64_t total) {
    if (total <= 0) {
        return 0;
    }
    // The result is truncated, so 12.5 becomes 12; a total of zero or less gives 0 instead of
    // dividing by it.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

std::wstring apkProgressText(const std::wstring& downloadingText, const std::wstring& fileName,
                             int apkIndex, size_t taskCount, int64_t done, int64_t total) {
    std::wstring text = downloadingText + L" " + fileName;
    if (taskCount >= 2) {
        // U+FF1A is the full-width colon. The "(index/count)" part appears only when there are at
        // least two apps.
        text += L" (" + std::to_wstring(apkIndex) + L"/" + std::to_wstring(taskCount) + L")\uFF1A";
    } else {
        text += L"\uFF1A";
    }
    const int64_t doneMiB = done / kMiBBytes;
    // Below one whole MiB, the amount done is shown in truncated kilobytes; for example, 524288
    // bytes shows as "512KB".
    text +=
        doneMiB != 0 ? std::to_wstring(doneMiB) + L"M / " : std::to_wstring(done / 1024) + L"KB / ";
    text += std::to_wstring(total / kMiBBytes) + L"M (<c #268fd6>" +
            std::to_wstring(apkPercent(done, total)) + L"%</c>)";
    return text;
}

int apkBarValue(int percent) {
    // 1 and 2 are raised to 3, 0 stays 0, and anything from 100 upward is held at 99.
    if (percent == 1 || percent == 2) {
        return 3;
    }
    return percent >= 100 ? 99 : percent;
}

ApkAnimationStep nextApkAnimationStep(int value) {
    // Starting from 0 the next value is 1, which is raised to 3. After that the value climbs by
    // one each tick until it would pass 97, when it is set to 98 and the step reports the
    // animation as finished.
    ApkAnimationStep step{value + 1, false};
    if (step.value < 2) {
        step.value = 3;
    }
    if (step.value > 97) {
        step.value = 98;
        step.finished = true;
    }
    return step;
}

}  // namespace ui
