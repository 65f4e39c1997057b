/*
 * Pins, byte for byte, how file names are shown in output and how words are quoted for a shell.
 * Each test walks a table of inputs with their expected text. Names change only when they hold a
 * control character, while shell words are quoted for much less.
 */
#include "cli/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace bowmeter::cli {
namespace {

// One control character changes how the whole name is treated: \xFF alone stays raw, but followed
// by a line feed it becomes \377 in the same $'...' run.
TEST(ShownName, QuotesOnlyNamesWithControlCharactersAsLsShellEscapeDoes) {
    // The quoted forms are what `ls --quoting-style=shell-escape` printed for the same names.
    const struct {
        const char* shows;
        std::string name;
        std::string shown;
    } cases[] = {
        {"a plain name stays as it is", "strip-01.png", "strip-01.png"},
        {"spaces, quotes and commas need no quoting here", "it's a \"b\", c.png", "it's a \"b\", c.png"},
        {"valid UTF-8 stays", "caf\xC3\xA9.png", "caf\xC3\xA9.png"},
        {"an invalid byte alone stays, as before", "bad\xFF.png", "bad\xFF.png"},
        {"a line feed and a tab, which could fake a result line", "strip.png\n99999 mM\tstrip-02.png",
         "'strip.png'$'\\n''99999 mM'$'\\t''strip-02.png'"},
        {"an escape sequence in octal, as ls writes it", "a\x1B[31mred.png", "'a'$'\\033''[31mred.png'"},
        {"a run of controls in one $'...'", "x\ry\a\b\f\v.png", R"('x'$'\r''y'$'\a\b\f\v''.png')"},
        {"a control first", "\nfoo", "''$'\\n''foo'"},
        {"a control last", "foo\n", "'foo'$'\\n'"},
        {"a quote beside DEL", "it's\x7F.png", "'it'\\''s'$'\\177''.png'"},
        {"a C1 control (CSI) in UTF-8", "c1\xC2\x9Bx", "'c1'$'\\302\\233''x'"},
        {"an invalid byte among controls", "bad\xFF\n", "'bad'$'\\377\\n'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownName(c.name), c.shown) << c.shows;
        // The expected answer comes from the row itself: false for "strip-01.png", whose two
        // strings match, true for "foo\n".
        EXPECT_EQ(NeedsShellQuoting(c.name), c.shown != c.name) << c.shows;
    }
}

// An empty word needs '' because a shell would otherwise drop the argument.
TEST(ShellWord, QuotesEveryWordAShellWouldReadOtherwise) {
    const struct {
        const char* shows;
        std::string word;
        std::string shown;
    } cases[] = {
        {"an option and a path stay as they are", "--report=out/batch-1.html", "--report=out/batch-1.html"},
        {"the bytes no shell gives a meaning", "a_b.c:d=e@f%g+h,i", "a_b.c:d=e@f%g+h,i"},
        {"an empty word is two quotes", "", "''"},
        {"a space", "my page.html", "'my page.html'"},
        {"a quote", "it's.png", "'it'\\''s.png'"},
        {"wildcards, a dollar and a tilde", "~/*.png$x", "'~/*.png$x'"},
        {"valid UTF-8 is quoted, not escaped", "caf\xC3\xA9.png", "'caf\xC3\xA9.png'"},
        {"a line feed as ShownName escapes it", "a\nb", "'a'$'\\n''b'"},
        {"an invalid byte escaped", "bad\xFF", "'bad'$'\\377'"},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(ShellWord(c.word), c.shown) << c.shows;
    }
}

}  // namespace
}  // namespace bowmeter::cli
