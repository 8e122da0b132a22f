#pragma once

#include <string>
#include <vector>

namespace tarvik::test {

// One call of a stand-in program, as it recorded itself in C:\standins.jsonl.
struct StandinCall {
    std::string program;
    std::string cmdline;
    std::string user;
};

// The calls recorded in the prefix whose drive C: is the host folder `driveC`, in order; none
// when nothing was called. A line that is not a whole record is skipped.
std::vector<StandinCall> readStandinCalls(const std::string& driveC);

}  // namespace tarvik::test
