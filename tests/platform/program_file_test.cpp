/*
 * Checks that programFile gives the absolute path of the running executable, which must therefore
 * be built under the name program_file_test.
 */
#include "platform/program_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vigilog::testing {
namespace {

TEST(ProgramFileTest, NamesTheRunningTestProgramByItsFullPath) {
    const std::filesystem::path program = programFile();
    EXPECT_TRUE(program.is_absolute()) << program;
    EXPECT_EQ(program.filename(), "program_file_test");
    EXPECT_TRUE(std::filesystem::is_regular_file(program)) << program;
}

}  // namespace
}  // namespace vigilog::testing
