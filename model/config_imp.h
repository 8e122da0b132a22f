#pragma once

#include <string>

// The process-wide launch configuration: the region language, the distribution channel and the
// emulator edition. All three edition flags false selects Tarvik3.
class ConfigImp {
  public:
    // Created on first use and never destroyed, so late readers on other threads stay safe.
    static ConfigImp& get();
    // Back to the defaults; tests run many launches in one process.
    static void resetForTesting();

    ConfigImp(const ConfigImp&) = delete;
    ConfigImp& operator=(const ConfigImp&) = delete;

    void setPlayer4();
    void setPlayer64();
    // The web page of the region named by languageCode.
    std::wstring homePageUrl() const;
    // The remote configuration document.
    std::wstring playerConfigUrl() const;
    // The package description of a campaign; "cn" has a server of its own.
    std::wstring packageDescriptionUrl(const std::wstring& openid) const;
    // Built-in installer package addresses, for when the configuration supplied none.
    std::wstring defaultPackageUrl() const;
    std::wstring defaultXPackageUrl() const;
    // The registry key under which the chosen edition's installer keeps "InstallDir".
    std::wstring editionKey() const;
    // The Tarvik9 installer's file name.
    std::wstring nineInstallerName() const;

    std::wstring languageCode = L"en";
    std::wstring channelName = L"Downloader";
    bool player4 = false;
    bool player64 = false;
    bool player9 = true;

  private:
    ConfigImp() = default;
    ConfigImp& operator=(ConfigImp&&) = default;
};
