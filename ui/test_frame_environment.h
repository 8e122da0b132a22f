/*
 * Sets up, in its constructor, the process-wide state a main-window test relies on, and undoes
 * most of it in its destructor, so one instance lives for the length of a test. The constructor
 * writes a drive description into a temporary prefix and reloads it, loads the English string
 * table, routes skin file reads to the host skin folder, records every box request into `boxes`,
 * and fills the model's install location. The destructor stops and destroys the model only if one
 * exists, then clears the box observer and skin reader hooks and resets the config.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "platform/codepage.h"
#include "platform/prefix.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/skin_files.h"
#include "toolkit/string_table.h"
#include "ui/frame_boxes.h"
#include "utility/main_dispatcher.h"

// What the main window needs around it in a test: a prefix with C: (an SSD), D: (a roomy hard
// disk) and E: (a hard disk with half a GiB free), the shipped skin and English table, a fresh
// model whose recommended folder is on C:, and the boxes the window asks for, recorded.
namespace ui::test {

class FrameEnvironment {
  public:
    // 2^30 bytes; drive sizes below are given in multiples of it.
    static constexpr int64_t kGiB = 1073741824;

    FrameEnvironment() {
        utility::MainDispatcher::create();
        ConfigImp::resetForTesting();
        std::string drives;
        const auto add = [&](char letter, int64_t free, bool ssd) {
            // Adding 32 lowercases an ASCII capital, so 'C' (67) becomes 'c' (99) and the folder
            // is drive_c.
            const std::string folder = std::string("drive_") + static_cast<char>(letter + 32);
            std::filesystem::create_directories(prefix_.root() + "/" + folder);
            // Appends one JSON member per drive, with a comma before every member but the first,
            // so the three calls give "C": {...}, "D": {...}, "E": {...}.
            drives += std::string(drives.empty() ? "" : ", ") + "\"" + letter +
                      "\": {\"path\": \"" + folder +
                      "\", \"type\": \"fixed\", \"fileSystem\": \"NTFS\", \"freeBytes\": " +
                      std::to_string(free) + ", \"solidState\": " + (ssd ? "true" : "false") + "}";
        };
        add('C', 100 * kGiB, true);
        add('D', 500 * kGiB, false);
        // kGiB / 2 is 536870912 bytes free.
        add('E', kGiB / 2, false);
        tarvik::test::writeHostFile(prefix_.root() + "/prefix.json",
                                    "{\"drives\": {" + drives + "}}");
        // The prefix file is only written above; reloading makes the new drives visible to the
        // platform layer.
        platform::reloadPrefix();

        uikit::setLanguage(L"en_US", L"en_US");
        uikit::StringTable::instance().clear();
        uikit::StringTable::instance().parse(
            tarvik::test::readHostFile(std::string(TARVIK_SKIN_DIR) + "/multi_language.tsv"),
            L"en_US");
        // Skin names arrive as wide relative paths with backslashes, turned into slashes to read
        // the host copy; an empty read is reported as no file.
        uikit::setSkinFileReader([](const std::wstring& name) -> std::optional<std::string> {
            std::string path = platform::encodeUtf8(name);
            std::replace(path.begin(), path.end(), '\\', '/');
            std::string bytes =
                tarvik::test::readHostFile(std::string(TARVIK_SKIN_DIR) + "/" + path);
            return bytes.empty() ? std::nullopt : std::optional(std::move(bytes));
        });
        // The lambda captures `this`, which is why the destructor clears the observer and copying
        // is deleted.
        setBoxObserverForTesting([this](BoxRequest box) { boxes.push_back(std::move(box)); });

        DownloaderModel& model = *DownloaderModel::instance();
        model.location.installPath = L"C:\\Tarvik\\Tarvik9\\";
        model.location.defaultInstallPath = L"C:\\Tarvik\\Tarvik9\\";
        model.location.defaultDriveIsSsd = true;
        model.urls.packageUrl = L"http://127.0.0.1:9/none.exe";
    }

    ~FrameEnvironment() {
        // Only a model that was actually created is stopped and destroyed.
        if (DownloaderModel* model = DownloaderModel::existingInstance()) {
            model->stop();
            DownloaderModel::destroy();
        }
        setBoxObserverForTesting(nullptr);
        uikit::setSkinFileReader(nullptr);
        ConfigImp::resetForTesting();
    }

    FrameEnvironment(const FrameEnvironment&) = delete;
    FrameEnvironment& operator=(const FrameEnvironment&) = delete;

    std::vector<BoxRequest> boxes;

  private:
    tarvik::test::TempPrefix prefix_;
};

}  // namespace ui::test
