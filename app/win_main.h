#pragma once

// The program's entry: brings the layer up, runs the controller and its loop, shuts down in
// order. Returns 0 in every case.
int wWinMain(void* instance, void* previousInstance, const wchar_t* commandLine, int showCommand);
