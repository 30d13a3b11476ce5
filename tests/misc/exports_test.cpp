// The library's dynamic symbol table holds exactly the functions the public header declares.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// Scans the header line by line, so a declaration counts only if ORVALIS_API starts the line and
// the name and its opening parenthesis follow on that line. The captured name is the identifier
// just before the first parenthesis: "ORVALIS_API int Foo(int a)" gives Foo.
std::set<std::string> declaredExports()
{
    std::ifstream header(ORVALIS_SOURCE_DIR "/include/OrvalisEngine.h");
    std::set<std::string> names;
    std::regex declaration(R"(^ORVALIS_API [^(]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    std::string line;
    std::smatch match;
    while (std::getline(header, line))
        if (std::regex_search(line, match, declaration))
            names.insert(match[1]);
    return names;
}

std::set<std::string> definedDynamicSymbols()
{
    std::set<std::string> names;
    FILE *pipe = popen("nm -D --defined-only '" ORVALIS_LIBRARY_PATH "'", "r");
    if (!pipe)
        return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        char address[64], kind[8], name[900];
        // Keeps only lines with all three fields: address, type letter, name. Each width is one
        // less than its buffer, leaving room for the terminating null.
        if (sscanf(line, "%63s %7s %899s", address, kind, name) == 3)
            names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(Exports, DynamicSymbolsAreExactlyTheHeaderFunctions)
{
    auto declared = declaredExports();
    // A header that fails to open gives an empty set, which stops the test here.
    ASSERT_GT(declared.size(), 40u);
    auto defined = definedDynamicSymbols();
    ASSERT_FALSE(defined.empty()) << "nm found no symbols in " << ORVALIS_LIBRARY_PATH;
    for (const auto &name : declared)
        EXPECT_TRUE(defined.count(name)) << name << " is declared but not exported";
    for (const auto &name : defined)
        EXPECT_TRUE(declared.count(name)) << name << " is exported but not declared";
}

}  // namespace
