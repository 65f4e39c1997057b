#include "cli/shell_quote.h"

#include <cstddef>

#include "cli/result_format.h"

namespace bowmeter::cli {

namespace {

// What starts at name[i]: how many bytes it takes, whether they are shown escaped, and whether they are a
// control character (a byte below 0x20, DEL, or a C1 control in UTF-8: U+0080 to U+009F, 0xC2 0x80 to
// 0xC2 0x9F). A byte that starts no valid UTF-8 sequence is escaped too, but is no control.
struct Piece {
    std::size_t bytes = 1;
    bool escaped = false;
    bool control = false;
};

Piece PieceAt(std::string_view name, std::size_t i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) {
        return {1, true, true};
    }
    if (c < 0x80) {
        return {};
    }
    const std::size_t length = Utf8SequenceLength(name, i);
    if (length == 0) {
        return {1, true, false};
    }
    const bool c1 = c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    return {length, c1, c1};
}

// The byte's C escape, as ls writes it.
std::string Escape(unsigned char c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                    static_cast<char>('0' + (c & 7))};
    }
}

// A shell gives none of these a meaning anywhere in a word.
bool PlainWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
}

// `name` in single quotes, each run of controls and invalid bytes in $'...'.
std::string Quoted(std::string_view name) {
    std::string shown = "'";
    bool escaping = false;
    for (std::size_t i = 0; i < name.size();) {
        const Piece piece = PieceAt(name, i);
        if (piece.escaped != escaping) {
            // Out of the single quotes into $'...', or back.
            shown += piece.escaped ? "'$'" : "''";
            escaping = piece.escaped;
        }
        for (std::size_t k = 0; k < piece.bytes; ++k) {
            const char c = name[i + k];
            if (piece.escaped) {
                shown += Escape(static_cast<unsigned char>(c));
            } else {
                shown += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
        }
        i += piece.bytes;
    }
    return shown + "'";
}

}  // namespace

bool NeedsShellQuoting(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const Piece piece = PieceAt(name, i);
        if (piece.control) {
            return true;
        }
        i += piece.bytes;
    }
    return false;
}

std::string ShownName(std::string_view name) {
    return NeedsShellQuoting(name) ? Quoted(name) : std::string(name);
}

std::string ShellWord(std::string_view word) {
    for (const char c : word) {
        if (!PlainWordByte(c)) {
            return Quoted(word);
        }
    }
    return word.empty() ? std::string("''") : std::string(word);
}

std::string QuotedName(std::string_view name) {
    return NeedsShellQuoting(name) ? ShownName(name) : "'" + std::string(name) + "'";
}

}  // namespace bowmeter::cli
