/*
 * Runs the built tarvik-diag fetch command as a child process against a DevServer, and checks its
 * exit code, standard output and last standard-error line for both layers. Each test gets a
 * temporary prefix and a deployment file that names the server's CA file. Both are passed to the
 * child through TARVIK_PREFIX and TARVIK_DEPLOYMENT.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "devserver/generated_body.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::DevServer;
using tarvik::test::ProcessResult;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;

// Trailing newlines are skipped before the search: "x\nok=1\n" gives "ok=1". Text that is empty or
// made only of newlines gives "".
std::string lastLine(const std::string& text) {
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return {};
    }
    const size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

class FetchCommandTest : public testing::Test {
  protected:
    // The deployment file is written before any fetch, so every child run sees the server's CA
    // file.
    FetchCommandTest() {
        tarvik::test::writeHostFile(m_dir.file("deploy.json"),
                                    R"({"ca_file": ")" + m_server.caFile() + R"("})");
    }

    // The program path and "fetch" go in front of the caller's arguments.
    ProcessResult fetch(std::vector<std::string> args) {
        args.insert(args.begin(), {tarvik::test::builtProgram("tools/tarvik-diag"), "fetch"});
        return tarvik::test::runProcess(args, {{"TARVIK_PREFIX", m_prefix.root()},
                                               {"TARVIK_DEPLOYMENT", m_dir.file("deploy.json")}});
    }

    DevServer m_server;
    TempPrefix m_prefix;
    TempDir m_dir;
};

TEST_F(FetchCommandTest, BodyGoesToStandardOutputAndTheOutcomeToTheLastErrorLine) {
    // The body is compared byte for byte with the generated bytes of the same length that the path
    // asks for.
    const std::string expected = devserver::generatedBytes(0, 5000);
    for (const char* layer : {"curl", "inet"}) {
        const ProcessResult result =
            fetch({"--layer", layer, m_server.httpsUrl("/fault/bytes/5000")});
        EXPECT_EQ(result.exitCode, 0) << layer << result.err;
        EXPECT_TRUE(result.out == expected) << layer;
        EXPECT_EQ(lastLine(result.err), "ok=1 status=0 bytes=5000 kind=0 detail=0") << layer;
    }
}

TEST_F(FetchCommandTest, OutWritesTheFile) {
    for (const char* layer : {"curl", "inet"}) {
        const std::string file = m_dir.file(std::string(layer) + ".bin");
        // Plain HTTP and a larger body than the first test; the file's contents are checked as
        // well as the reported byte count.
        const ProcessResult result =
            fetch({"--layer", layer, "--out", file, m_server.httpUrl("/fault/bytes/70000")});
        EXPECT_EQ(result.exitCode, 0) << layer << result.err;
        EXPECT_EQ(result.out, "") << layer;
        EXPECT_EQ(lastLine(result.err), "ok=1 status=0 bytes=70000 kind=0 detail=0") << layer;
        EXPECT_TRUE(tarvik::test::readHostFile(file) == devserver::generatedBytes(0, 70000));
    }
}

TEST_F(FetchCommandTest, FailureExitsOneAndSaysWhatTheLayerKnows) {
    const std::string file = m_dir.file("out.bin");
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--layer", "curl", m_server.selfSignedUrl("/fault/bytes/10")},
         "ok=0 status=0 bytes=0 kind=0 detail=0"},
        {{m_server.selfSignedUrl("/fault/bytes/10")}, "ok=0 status=0 bytes=0 kind=0 detail=0"},
        {{"--out", file, m_server.httpUrl("/fault/status/404")},
         "ok=0 status=404 bytes=0 kind=-1 detail=404"},
        // Local files are not for the transfer layers to copy.
        {{"--layer", "curl", "file:///etc/hostname"}, "ok=0 status=0 bytes=0 kind=0 detail=0"},
        {{"--out", file, "file:///etc/hostname"}, "ok=0 status=0 bytes=0 kind=1 detail=1"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = fetch(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.args.back();
        EXPECT_EQ(lastLine(result.err), c.line) << c.args.back() << "\n" << result.err;
    }
}

TEST_F(FetchCommandTest, MisuseIsAUsageError) {
    // The cases are no arguments, an unknown layer, --resume on the curl layer, and two URLs; each
    // must exit 2.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"--layer", "ftp", "http://127.0.0.1/"},
             {"--layer", "curl", "--resume", "--out", "x", "http://127.0.0.1/"},
             {"a", "b"}}) {
        EXPECT_EQ(fetch(args).exitCode, 2);
    }
}

}  // namespace
