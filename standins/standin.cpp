#include "standins/standin.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/paths.h"
#include "platform/user_token.h"
#include "utility/strings.h"

namespace standin {

std::wstring commandLine(int argc, char** argv) {
    // A TARVIK_CMDLINE that is not valid UTF-8 is ignored and the line is rebuilt from argv; an
    // argument that fails to decode becomes an empty string.
    if (const char* handed = std::getenv("TARVIK_CMDLINE")) {
        if (auto line = platform::decodeUtf8(handed)) {
            return *line;
        }
    }
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(platform::decodeUtf8(argv[i]).value_or(L""));
    }
    return platform::joinCommandLine(arguments);
}

std::string programName() {
    std::error_code error;
    // When the link cannot be read, the path is empty and the name is "".
    return std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
}

void recordCall(const std::wstring& commandLine) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const std::string program = programName();
    const std::string line = platform::encodeUtf8(commandLine);
    const std::string user = platform::currentUserToken().name;
    writer.StartObject();
    writer.Key("program");
    writer.String(program.c_str(), static_cast<rapidjson::SizeType>(program.size()));
    writer.Key("cmdline");
    writer.String(line.c_str(), static_cast<rapidjson::SizeType>(line.size()));
    writer.Key("user");
    writer.String(user.c_str(), static_cast<rapidjson::SizeType>(user.size()));
    writer.EndObject();
    const std::string record = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    const std::string path = platform::toHostPath(L"C:\\standins.jsonl");
    // O_APPEND puts every write at the end of the file; if the log cannot be opened, the call goes
    // unrecorded and the program carries on.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    // The lock is held until close releases it, so the whole record goes out in one locked write.
    flock(fd, LOCK_EX);
    (void)!write(fd, record.data(), record.size());
    close(fd);
}

std::map<std::wstring, std::wstring> parameterText(const std::wstring& commandLine) {
    std::vector<std::wstring> pieces;
    utility::splitString(pieces, platform::commandLineTail(commandLine), L"|");
    std::map<std::wstring, std::wstring> values;
    utility::parseKeyValues(values, pieces, L"=");
    return values;
}

}  // namespace standin
