/*
 * Converts a package's own percentage into its share of the whole progress bar.
 */
#include "model/download_progress.h"

namespace {

constexpr double kXShareAlone = 0.2;
constexpr double kXShareCompatible = 1.0;
constexpr double kNineShare = 0.8;
constexpr int kNineStart = 20;

}  // namespace

int mapStagePercent(int percent, bool xStage, bool compatible9) {
    if (xStage) {
        return static_cast<int>(percent * (compatible9 ? kXShareCompatible : kXShareAlone));
    }
    // For example, 50 percent of the second package gives 50 * 0.8 + 20 = 60, while the first
    // package alone maps 50 to 10.
    return static_cast<int>(percent * kNineShare) + kNineStart;
}
