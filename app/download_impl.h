#pragma once

#include <memory>
#include <string>

#include "utility/window_ipc.h"

class CMainFrame;

// The application controller: brings the subsystems up in order and shows the main window.
class DownloadImpl : public utility::IWindowIPCHandle {
  public:
    DownloadImpl();
    ~DownloadImpl() override;
    DownloadImpl(const DownloadImpl&) = delete;
    DownloadImpl& operator=(const DownloadImpl&) = delete;

    // False when another instance is already running.
    bool entrance(void* instance, const wchar_t* commandLine);
    void showMainFrame();
    // A second instance asked this one to show itself.
    int32_t onHandleWindowIPC(uint32_t message, uint32_t wParam, int32_t lParam) override;
    // After the loop: takes back the font `entrance` registered, if any.
    void unregisterFont();
    // Ends the reporter, the model and the transfer library, in that order, after the loop.
    static void shutdown();

  private:
    // Extracts the font package into the work folder and registers the language's font.
    void _loadFonts(const std::wstring& fontFile);
    void _loadSkin(const std::wstring& locale);

    utility::WindowIPC m_ipcWindow;
    std::wstring m_registeredFont;
    // Lives until the controller ends, after the loop; its own close paths only hide and close it.
    std::unique_ptr<CMainFrame> m_mainFrame;
};
