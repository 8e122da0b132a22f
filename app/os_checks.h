#pragma once

class CMainFrame;

// Warns about systems the chosen edition cannot run on, over the main window, every time the
// window is shown; the boxes decide whether the installer ends or changes edition.
void checkOperatingSystem(CMainFrame& frame);
