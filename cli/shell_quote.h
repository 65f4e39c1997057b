#pragma once
// File names as text output and standard error show them. A name may hold any byte but '/' and NUL: a
// line feed in it would start what looks like another result line, and an escape sequence would reach the
// terminal. Such a name is shown quoted for a shell, in the form of GNU ls's shell-escape style.

#include <string>
#include <string_view>

namespace bowmeter::cli {

// Whether `name` holds a byte below 0x20, DEL or a C1 control in UTF-8 (U+0080 to U+009F, which some
// terminals read as escape sequences).
bool NeedsShellQuoting(std::string_view name);

// `name` as it is when NeedsShellQuoting is false; otherwise in single quotes, each run of controls and
// bytes that are not valid UTF-8 in $'...' with C escapes (\n, \t, \r, \a, \b, \f, \v) or three octal digits
// (\033), and a quote as '\'' : "strip.png\n1 mM" shows as 'strip.png'$'\n''1 mM', as `ls
// --quoting-style=shell-escape` shows it.
std::string ShownName(std::string_view name);

// A name in a message: in single quotes, or as ShownName quotes it when it holds controls, so that it
// cannot break the line: "a b.png" shows as 'a b.png'.
std::string QuotedName(std::string_view name);

// One word of a command line as a shell reads it back: as it is when it holds only letters, digits and
// -_./:=@%+, (a shell gives none of them a meaning), otherwise in single quotes as ShownName quotes, with
// controls in $'...': "--report=my page.html" shows as '--report=my page.html', "" as ''.
std::string ShellWord(std::string_view word);

}  // namespace bowmeter::cli
