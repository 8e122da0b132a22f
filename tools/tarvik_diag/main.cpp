/*
 * Provides the entry point of tarvik-diag. The first argument picks a subcommand from kCommands by
 * exact name, and the remaining arguments go to it as Args. No arguments, or an unknown name,
 * prints every synopsis to standard error and exits 2. It also defines usage(), which the
 * subcommands call for their own usage errors.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/tarvik_diag/commands.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const diag::Args&);
    const char* synopsis;
};

// Each synopsis is used only for the help listing. Each subcommand prints its own usage text, so a
// changed option needs both updated.
constexpr Command kCommands[] = {
    {"prefix", diag::prefixCommand, "prefix"},
    {"path", diag::pathCommand, "path WINPATH"},
    {"log", diag::logCommand, "log FILE MESSAGE..."},
    {"fetch", diag::fetchCommand,
     "fetch [--layer curl|inet] [--out FILE] [--resume] URL  (default layer inet; the last line "
     "on\n"
     "      standard error reads ok=<0|1> status=<n> bytes=<n> kind=<n> detail=<n>)"},
    {"launch", diag::launchCommand, "launch NAME [CMDLINE]"},
    {"post", diag::postCommand, "post URL BODY [HEADER...]"},
    {"reg", diag::regCommand, "reg add|query|delete KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]"},
    {"version", diag::versionCommand, "version FILE"},
    {"signature", diag::signatureCommand, "signature TIMESTAMP COUNT"},
    {"pcid", diag::pcidCommand, "pcid"},
    {"unpack", diag::unpackCommand,
     "unpack ARCHIVE DIR  (extracts a 7z archive as the installer does; last line code=<n>)"},
    {"text", diag::textCommand, "text KEY [--lang LOCALE]"},
    {"layout", diag::layoutCommand, "layout LAYOUT [--lang LOCALE] [--size W,H] [--show NAME...]"},
    {"render", diag::renderCommand,
     "render LAYOUT OUT.png [--lang LOCALE] [--size W,H] [--scale N] [--show NAME...]\n"
     "      [--page TABNAME=INDEX]"},
    {"drives", diag::drivesCommand, "drives"},
    {"shortcut", diag::shortcutCommand, "shortcut WINPATH"},
    {"run-pipeline", diag::runPipelineCommand,
     "run-pipeline [--installer-wait-ms N] [--confirm-at-once] NAME [CMDLINE]\n"
     "      (the install without a window; exit status 0 once the emulator was started)"},
};

// Help always goes to standard error and exits 2, like a usage error.
int printHelp() {
    std::fputs("tarvik-diag: the Tarvik net installer's maintenance tool\n\ncommands:\n", stderr);
    for (const Command& command : kCommands) {
        std::fprintf(stderr, "  tarvik-diag %s\n", command.synopsis);
    }
    return 2;
}

}  // namespace

namespace diag {

int usage(const char* text) {
    std::fprintf(stderr, "usage: tarvik-diag %s\n", text);
    return 2;
}

}  // namespace diag

int main(int argc, char** argv) {
    if (argc < 2) {
        return printHelp();
    }
    for (const Command& command : kCommands) {
        // Names are compared case-sensitively and the first match wins.
        if (std::strcmp(argv[1], command.name) == 0) {
            return command.run(diag::Args(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "tarvik-diag: unknown command '%s'\n", argv[1]);
    return printHelp();
}
