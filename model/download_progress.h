#pragma once

#include <cstdint>

// Where the package stage stands, for the progress bar and the duration events.
struct DownloadProgress {
    bool xStage = true;  // the TarvikX package is the one being fetched
    uint32_t lastProgressTick = 0;
    uint32_t downloadStartTick = 0;  // the Tarvik9 package download began
    int32_t lastPercent = 0;
};

// A package's own percentage as a share of the whole bar. Without a compatible Tarvik9 the
// TarvikX package fills the first fifth and the Tarvik9 package the rest; with one, TarvikX
// fills all of it. Both transfer layers report through this.
int mapStagePercent(int percent, bool xStage, bool compatible9);
