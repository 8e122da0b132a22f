/*
 * Builds executables whose resources are written through writeResources and checks which PNG
 * images readIconGroup returns for group 107, covering order, skipped entries and damaged
 * directories.
 */
#include "platform/icon_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources.h"
#include "tests/support/temp_prefix.h"

namespace platform {
namespace {

using tarvik::test::TempDir;
using tarvik::test::writeHostFile;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

// A directory of `ids` as the group resource carries it.
std::string directory(const std::vector<uint16_t>& ids, uint16_t type = 1) {
    std::string bytes{0, 0, static_cast<char>(type), 0, static_cast<char>(ids.size()), 0};
    for (const uint16_t id : ids) {
        bytes += std::string(12, '\0');
        bytes += {static_cast<char>(id & 0xFF), static_cast<char>(id >> 8)};
    }
    return bytes;
}

std::vector<std::string> iconsOf(const std::vector<NewResource>& resources) {
    TempDir dir;
    const std::string file = dir.file("program");
    writeHostFile(file, "program");
    std::string error;
    EXPECT_TRUE(writeResources(file, resources, &error)) << error;
    return readIconGroup(FileByteSource(file), 107);
}

TEST(IconGroup, ImagesInTheGroupsOrderSkippingMissingAndForeignOnes) {
    const std::vector<NewResource> images = {{"#3", 1, kPng + "small"},
                                             {"#3", 2, kPng + "large"},
                                             {"#3", 3, "BM a bitmap"},
                                             {"#3", 300, kPng + "other group"}};
    std::vector<NewResource> resources = images;
    // The entries name 2, 9, 3 and 1. Image 9 does not exist and 3 is not PNG, while 300 exists
    // but is not listed, which leaves large then small.
    resources.push_back({"#14", 107, directory({2, 9, 3, 1})});
    EXPECT_EQ(iconsOf(resources), (std::vector<std::string>{kPng + "large", kPng + "small"}));
}

TEST(IconGroup, DamagedOrMissingDirectoryGivesNoImages) {
    const NewResource image{"#3", 1, kPng + "image"};
    // Dropping the last byte leaves 19 bytes, one short of the single entry the header counts.
    std::string shortened = directory({1});
    shortened.pop_back();
    const std::vector<std::vector<NewResource>> cases = {
        {image},
        {image, {"#14", 108, directory({1})}},
        {image, {"#14", 107, directory({1}, 2)}},
        {image, {"#14", 107, shortened}},
        {image, {"#14", 107, "\0"}},
    };
    for (const auto& resources : cases) {
        EXPECT_TRUE(iconsOf(resources).empty()) << resources.size();
    }
}

}  // namespace
}  // namespace platform
