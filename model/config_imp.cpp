/*
 * Holds the process-wide launch configuration and derives server addresses, the installer name and
 * the edition registry key from it. The address methods read the current deployment tables.
 * Language "cn" selects its own description server, installer name and registry keys. setPlayer4
 * and setPlayer64 each leave exactly one edition flag set.
 */
#include "model/config_imp.h"

#include <memory>

#include "deploy/deployment.h"
#include "utility/log.h"
#include "utility/strings.h"

ConfigImp& ConfigImp::get() {
    // A function static is initialised once even when first calls race, as C++ guarantees;
    // releasing the unique_ptr leaves the object never deleted.
    static ConfigImp* const instance = std::unique_ptr<ConfigImp>(new ConfigImp).release();
    return *instance;
}

// Assigns a fresh default object through the private move assignment, so references that callers
// hold stay valid.
void ConfigImp::resetForTesting() {
    get() = ConfigImp();
}

void ConfigImp::setPlayer4() {
    utility::writeLog("ConfigImp::setPlayer4", 597, L"player is 4");
    player4 = true;
    player64 = false;
    player9 = false;
}

void ConfigImp::setPlayer64() {
    utility::writeLog("ConfigImp::setPlayer64", 617, L"player is 64");
    player4 = false;
    player64 = true;
    player9 = false;
}

std::wstring ConfigImp::homePageUrl() const {
    return deploy::current().homePageFor(utility::wideToAnsi(languageCode));
}

std::wstring ConfigImp::playerConfigUrl() const {
    return deploy::current().configServer + L"/player_files/en/brisca";
}

std::wstring ConfigImp::packageDescriptionUrl(const std::wstring& openid) const {
    const deploy::Deployment& tables = deploy::current();
    const std::wstring& server =
        languageCode == L"cn" ? tables.descriptionServerCn : tables.descriptionServer;
    return server + L"/player_files/openidconfig/" + openid + L".data";
}

std::wstring ConfigImp::defaultPackageUrl() const {
    return deploy::current().packageServer + L"/download/package/Tarvik9.0.exe";
}

std::wstring ConfigImp::defaultXPackageUrl() const {
    return deploy::current().packageServer + L"/TarvikX/download/tarvikx_1.0.0.exe";
}

std::wstring ConfigImp::nineInstallerName() const {
    // Only "cn" gets the first name; any other code, including the default "en", gets the second.
    return languageCode == L"cn" ? L"qvinst.exe" : L"Tarvik.exe";
}

// The flags are checked in order, so if more than one is true the first wins; for example, player4
// and player9 both true gives the player4 key. With all three false the last key is used.
std::wstring ConfigImp::editionKey() const {
    const bool cn = languageCode == L"cn";
    if (player4) {
        return cn ? L"Software\\brisca\\Tarvik" : L"Software\\Morvent\\Tarvik";
    }
    if (player64) {
        return cn ? L"Software\\brisca\\Tarvik64" : L"Software\\Morvent\\Tarvik64";
    }
    if (player9) {
        return cn ? L"Software\\brisca\\Tarvik9" : L"Software\\Morvent\\Tarvik9";
    }
    return cn ? L"Software\\Quorbine2\\emuhost" : L"Software\\Quorbine\\Tarvik";
}
