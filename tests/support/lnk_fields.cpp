/*
 * Runs lnkinfo on a host file and turns each output line of the form "Name : value" into a map
 * entry; a nonzero exit is recorded as a test failure, but whatever output was read is still
 * parsed.
 */
#include "tests/support/lnk_fields.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/process.h"

namespace tarvik::test {

std::map<std::string, std::string> lnkFields(const std::string& hostPath) {
    const ProcessResult result = runProcess({"/usr/bin/lnkinfo", hostPath});
    EXPECT_EQ(result.exitCode, 0) << hostPath << ": " << result.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(": ");
        const size_t start = line.find_first_not_of('\t');
        // Lines without ": " and blank lines carry no field and are skipped.
        if (colon == std::string::npos || start == std::string::npos) {
            continue;
        }
        std::string name = line.substr(start, colon - start);
        // Drops the padding before the colon, e.g. "\tLocal path   : C:\x" gives the key "Local
        // path" and the value "C:\x".
        name.erase(name.find_last_not_of("\t ") + 1);
        // A name that appears twice keeps its last value.
        fields[name] = line.substr(colon + 2);
    }
    return fields;
}

}  // namespace tarvik::test
