/*
 * Two diagnostic commands over the installer's resources. unpackCommand extracts an archive file
 * into a folder and prints the extractor's code. textCommand prints the localized text for a key
 * after loading the skin package the way the installer does. Both print usage and return its
 * status on bad arguments.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "toolkit/archive_extractor.h"
#include "toolkit/resource_package.h"
#include "toolkit/string_table.h"
#include "tools/tarvik_diag/commands.h"
#include "utility/ufile.h"

namespace diag {

int unpackCommand(const Args& args) {
    if (args.size() != 2) {
        return usage("unpack ARCHIVE DIR");
    }
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tarvik-diag: cannot read '%s'\n", args[0].c_str());
        return 1;
    }
    // The whole archive is read into memory, because the extractor takes a buffer and its size.
    const std::string archive{std::istreambuf_iterator<char>(in), {}};
    // The folder is made absolute and normalized, then converted to a Windows path and given a
    // trailing backslash before extraction.
    const std::wstring folder =
        platform::toWindowsPath(std::filesystem::absolute(args[1]).lexically_normal().string());
    const int code =
        uikit::ArchiveExtractor::extractToFolder(archive.data(), archive.size(), folder + L'\\');
    // The code is printed whatever its value; only 0 counts as success.
    std::printf("code=%d\n", code);
    return code == 0 ? 0 : 1;
}

int textCommand(const Args& args) {
    std::string key;
    std::wstring language;
    for (size_t i = 0; i < args.size(); ++i) {
        // --lang takes the next argument, and text that is not valid UTF-8 leaves the language
        // empty. A second key, an unknown option or a --lang with nothing after it prints usage.
        if (args[i] == "--lang" && i + 1 < args.size()) {
            language = platform::decodeUtf8(args[++i]).value_or(std::wstring());
        } else if (key.empty() && !args[i].starts_with("--")) {
            key = args[i];
        } else {
            return usage("text KEY [--lang LOCALE]");
        }
    }
    if (key.empty()) {
        return usage("text KEY [--lang LOCALE]");
    }
    // The same steps the installer takes before its first window.
    uikit::setLanguage(language, L"en_US");
    uikit::setResourceFolder(utility::ufile::getModuleDir() + L"skin");
    uikit::loadResourcePackage(uikit::kSkinPackageId, L"multi_language.tsv");
    std::printf("%s\n", platform::encodeUtf8(uikit::getText(key.c_str())).c_str());
    return 0;
}

}  // namespace diag
