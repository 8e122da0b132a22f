#pragma once

namespace platform {

// Brings the layer up for this process: the prefix with its folders and settings. False when
// the prefix cannot be made usable (the program then has no C: drive to work on).
bool initializeLayer();

}  // namespace platform
