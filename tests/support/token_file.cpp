/*
 * Writes the bytes to a fresh temporary file and keeps a token stream on it until destruction.
 */
#include "tests/support/token_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_files.h"

TokenFile::TokenFile(const std::string& bytes) {
    std::string path = MakeTempDir("token") + "f.enn";
    WriteFile(path, bytes);
    EXPECT_TRUE(OpenTokenStream(stream.get(), path.c_str()));
}

TokenFile::~TokenFile() {
    CloseTokenStream(stream.get());
}
