// A token stream over a file written from bytes, for the tests of the token reader and the number
// readers. Opening it is an expectation of the test.
#pragma once

#include <memory>
#include <string>

#include "import/token_stream.h"

struct TokenFile {
    std::unique_ptr<TokenStream> stream{new TokenStream};
    explicit TokenFile(const std::string& bytes);
    ~TokenFile();
};
