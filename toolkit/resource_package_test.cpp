/*
 * Tests readResourceFile against a real 7z package and a folder on a temporary C: drive. The
 * fixture builds the archive from two small files with an external 7-Zip binary, loads it into the
 * singleton package and clears the folder. TearDown clears both again, since both are process-wide
 * and would otherwise carry into later tests.
 */
#include "toolkit/resource_package.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/archive_extractor.h"

namespace {

using tarvik::test::readHostFile;
using tarvik::test::writeHostFile;
using uikit::readResourceFile;
using uikit::resourceFolder;
using uikit::setResourceFolder;

class ResourceFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(work.file("src/common"));
        std::filesystem::create_directories(work.file("src/tarvikx"));
        writeHostFile(work.file("src/common/close.png"), "packaged close");
        writeHostFile(work.file("src/tarvikx/bg.png"), "packaged bg");
        // A solid LZMA2 archive, with the tool's normal and progress output silenced; on failure
        // the assertion prints its stderr.
        const auto made =
            tarvik::test::runProcess({TARVIK_7ZZ, "a", "-t7z", "-m0=lzma2", "-ms=on", "-bso0",
                                      "-bsp0", work.file("skin.7z"), work.file("src/*")});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        uikit::ResourcePackage::instance().clear();
        ASSERT_EQ(uikit::ResourcePackage::instance().load(readHostFile(work.file("skin.7z"))),
                  uikit::ArchiveExtractor::kOk);
        setResourceFolder(L"");
    }
    void TearDown() override {
        uikit::ResourcePackage::instance().clear();
        setResourceFolder(L"");
    }

    tarvik::test::TempPrefix prefix;
    tarvik::test::TempDir work;
};

TEST_F(ResourceFiles, PackageNamesTakeEitherSeparatorButKeepTheirCase) {
    EXPECT_EQ(resourceFolder(), L"");
    EXPECT_EQ(readResourceFile(L"common\\close.png"), "packaged close");
    EXPECT_EQ(readResourceFile(L"common/close.png"), "packaged close");
    // Package keys are case-sensitive, and a folder name inside the archive is not a file.
    EXPECT_EQ(readResourceFile(L"Common/close.png"), "");
    EXPECT_EQ(readResourceFile(L"common"), "");
    // An absolute name that is not on disk is looked up as a key, and no key is absolute.
    EXPECT_EQ(readResourceFile(L"C:\\common\\close.png"), "");
}

TEST_F(ResourceFiles, FolderBesideTheProgramOverridesFileByFile) {
    // The folder does not exist yet, so the override is cleared rather than kept.
    setResourceFolder(L"C:\\skin");
    EXPECT_EQ(resourceFolder(), L"") << "a folder that does not exist is no override";

    std::filesystem::create_directories(prefix.driveC("skin/common"));
    std::filesystem::create_directories(prefix.driveC("skin/tarvikx"));
    writeHostFile(prefix.driveC("skin/common/close.png"), "disk close");
    // An empty override file, which must fall back to the packaged copy.
    writeHostFile(prefix.driveC("skin/tarvikx/bg.png"), "");
    setResourceFolder(L"C:\\skin");
    EXPECT_EQ(resourceFolder(), L"C:\\skin\\");
    // A trailing '/' already counts as a separator, so no '\' is added.
    setResourceFolder(L"C:\\skin/");
    EXPECT_EQ(resourceFolder(), L"C:\\skin/");

    EXPECT_EQ(readResourceFile(L"common\\close.png"), "disk close");
    EXPECT_EQ(readResourceFile(L"common/close.png"), "disk close");
    EXPECT_EQ(readResourceFile(L"tarvikx\\bg.png"), "packaged bg") << "an empty file is ignored";
    // A drive path inside the folder is read directly.
    EXPECT_EQ(readResourceFile(L"C:\\skin\\common\\close.png"), "disk close");

    std::filesystem::create_directories(prefix.driveC("skin/common/close.png.d"));
    // A folder named like the file cannot be read as one, and the package has no such key either.
    EXPECT_EQ(readResourceFile(L"common/close.png.d"), "") << "a folder is no file";
}

}  // namespace
