#pragma once

// Exit statuses of an unattended install.
inline constexpr int kSilentInstalled = 0;
inline constexpr int kSilentSetupFailed = 1;
inline constexpr int kSilentConfigurationFailed = 2;
inline constexpr int kSilentDownloadFailed = 3;
inline constexpr int kSilentInstallerFailed = 4;
inline constexpr int kSilentAnotherInstallerRuns = 5;

// The whole install without a window or message box, progress on standard output; the
// emulator is not started. Call after the log is open; returns the exit status.
int runSilentInstall(const wchar_t* commandLine);
