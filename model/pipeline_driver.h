#pragma once

#include <cstdint>
#include <functional>
#include <string>

class DownloaderModel;

// Plays the main window's part in an install without one: confirms the install as soon as the
// configuration and the package description are in, runs the installers when the packages are,
// and, when asked, starts the emulator as the finish page's start button would.
class PipelineDriver {
  public:
    // How a run ended, in the order the stages fail.
    enum class Outcome {
        kRunning,
        kInstalled,
        kConfigurationFailed,  // no configuration document, and the default addresses failed too
        kDownloadFailed,
        kInstallerFailed,  // the installer did not start, or left no emulator behind
    };

    struct Hooks {
        std::function<void(const std::string&)> notification;  // each model notification
        std::function<void(int percent)> progress;             // each change of whole percent
        bool startEmulator = true;
    };

    PipelineDriver(DownloaderModel& model, Hooks hooks);

    // Sends the start events, then confirms the install once the configuration thread is done
    // (`atOnce`: without waiting, as a user quicker than the server) and runs the loop until
    // the install ends.
    void run(bool atOnce);

    Outcome outcome() const { return m_outcome; }
    bool emulatorStarted() const { return m_emulatorStarted; }

  private:
    void confirmInstall();
    bool launch(bool installerStarted);
    void progress(int percent);
    void finish(Outcome outcome);
    void notify(const std::string& line) const;

    DownloaderModel& m_model;
    Hooks m_hooks;
    uint32_t m_pollTimer = 0;
    int m_lastPercent = -1;
    bool m_configurationMissing = false;
    bool m_emulatorStarted = false;
    Outcome m_outcome = Outcome::kRunning;
};
