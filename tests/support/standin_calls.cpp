/*
 * Reads standins.jsonl from the drive C folder line by line, parses each line as JSON, and keeps
 * in file order the records that are objects with string "program", "cmdline" and "user" members.
 * An empty file gives an empty list.
 */
#include "tests/support/standin_calls.h"

#include <rapidjson/document.h>

#include <sstream>

#include "tests/support/temp_prefix.h"

namespace tarvik::test {

std::vector<StandinCall> readStandinCalls(const std::string& driveC) {
    std::vector<StandinCall> calls;
    std::istringstream lines(readHostFile(driveC + "/standins.jsonl"));
    for (std::string line; std::getline(lines, line);) {
        rapidjson::Document record;
        record.Parse(line.c_str());
        // A line cut off mid-write, or one with a member of another type, fails this check and is
        // dropped instead of throwing.
        const bool whole = record.IsObject() && record.HasMember("program") &&
                           record["program"].IsString() && record.HasMember("cmdline") &&
                           record["cmdline"].IsString() && record.HasMember("user") &&
                           record["user"].IsString();
        if (whole) {
            calls.push_back({record["program"].GetString(), record["cmdline"].GetString(),
                             record["user"].GetString()});
        }
    }
    return calls;
}

}  // namespace tarvik::test
