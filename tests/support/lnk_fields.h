#pragma once

#include <map>
#include <string>

namespace tarvik::test {

// What the reference reader lnkinfo finds in a shell link file: its "Name : value" lines. A
// file it cannot read fails the current test.
std::map<std::string, std::string> lnkFields(const std::string& hostPath);

}  // namespace tarvik::test
