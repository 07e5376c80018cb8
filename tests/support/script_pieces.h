#pragma once

// A PowerShell script cut into code and the contents of its string literals,
// the way PowerShell reads them, so tests can say where each value ended up
// without pasting the script: single-quoted strings end at any of the five
// single quotes unless doubled; double-quoted ones at a double quote
// (straight or typographic) that is neither doubled nor escaped by a backtick.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::test {

struct ScriptPiece {
    bool literal = false;
    std::string text;
    bool operator==(const ScriptPiece&) const = default;
};

// The length of the quote that starts at `at`, of the kind asked for; 0 when none does.
inline std::size_t quote_length(std::string_view text, std::size_t at, bool single) {
    if (single && text[at] == '\'') return 1;
    if (!single && text[at] == '"') return 1;
    if (at + 2 < text.size() && text[at] == '\xE2' && text[at + 1] == '\x80') {
        const auto last = static_cast<unsigned char>(text[at + 2]);
        if (single && last >= 0x98 && last <= 0x9B) return 3;
        if (!single && last >= 0x9C && last <= 0x9E) return 3;
    }
    return 0;
}

// Code and literals alternate, code first and last (either may be empty). A
// literal left open gives the one piece {true, "<unterminated literal>"}.
inline std::vector<ScriptPiece> split_script(std::string_view script) {
    std::vector<ScriptPiece> pieces{{false, ""}};
    std::size_t at = 0;
    while (at < script.size()) {
        const std::size_t single = quote_length(script, at, true);
        const std::size_t double_quote = quote_length(script, at, false);
        if (single == 0 && double_quote == 0) {
            pieces.back().text += script[at++];
            continue;
        }
        const bool is_single = single != 0;
        at += is_single ? single : double_quote;
        ScriptPiece literal{true, ""};
        for (;;) {
            if (at >= script.size()) return {{true, "<unterminated literal>"}};
            if (!is_single && script[at] == '`' && at + 1 < script.size()) {
                literal.text += script.substr(at, 2);
                at += 2;
                continue;
            }
            const std::size_t end = quote_length(script, at, is_single);
            if (end == 0) {
                literal.text += script[at++];
                continue;
            }
            const std::size_t next = at + end < script.size() ? quote_length(script, at + end, is_single) : 0;
            if (next == 0) {
                at += end;
                break;
            }
            literal.text += script.substr(at + end, next);
            at += end + next;
        }
        pieces.push_back(std::move(literal));
        pieces.push_back({false, ""});
    }
    return pieces;
}

// The script's code alone: every literal left out.
inline std::string script_code(const std::vector<ScriptPiece>& pieces) {
    std::string code;
    for (const ScriptPiece& piece : pieces) {
        if (!piece.literal) code += piece.text;
    }
    return code;
}

// The contents of every literal that directly follows code ending in `code_end`.
inline std::vector<std::string> literals_after(const std::vector<ScriptPiece>& pieces, std::string_view code_end) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (!pieces[i].literal && pieces[i].text.ends_with(code_end) && pieces[i + 1].literal) {
            found.push_back(pieces[i + 1].text);
        }
    }
    return found;
}

// The literals of a list that starts after code ending in `code_end`: the
// literals that follow, as long as only commas lie between them.
inline std::optional<std::vector<std::string>> literal_list_after(const std::vector<ScriptPiece>& pieces,
                                                                  std::string_view code_end) {
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].literal || !pieces[i].text.ends_with(code_end)) continue;
        std::vector<std::string> list;
        for (std::size_t at = i + 1; at < pieces.size() && pieces[at].literal; at += 2) {
            list.push_back(pieces[at].text);
            if (at + 1 >= pieces.size() || pieces[at + 1].text != ",") break;
        }
        return list;
    }
    return std::nullopt;
}

// How many literals hold the text.
inline std::size_t literals_holding(const std::vector<ScriptPiece>& pieces, std::string_view text) {
    std::size_t count = 0;
    for (const ScriptPiece& piece : pieces) {
        if (piece.literal && piece.text.find(text) != std::string::npos) ++count;
    }
    return count;
}

// The lines a script writes with [Console]::Out.WriteLine('...'), in order;
// the download's progress line (double-quoted, with variables) included.
inline std::vector<std::string> written_lines(const std::vector<ScriptPiece>& pieces) {
    return literals_after(pieces, "[Console]::Out.WriteLine(");
}

// Every use of a command that takes a path which is not followed at once by
// -LiteralPath (or, for Get-FileHash, -InputStream): with -Path, or a bare
// path, "[" and "]" in %TEMP% or a folder would be read as wildcards.
inline std::vector<std::string> paths_not_taken_literally(std::string_view script) {
    const std::string code = script_code(split_script(script));
    std::vector<std::string> found;
    for (const std::string_view command : {"Test-Path", "Remove-Item", "Get-FileHash"}) {
        for (std::size_t at = code.find(command); at != std::string::npos; at = code.find(command, at + 1)) {
            const std::string_view rest = std::string_view(code).substr(at + command.size());
            const bool literal =
                rest.starts_with(" -LiteralPath ") || (command == "Get-FileHash" && rest.starts_with(" -InputStream "));
            if (!literal) found.push_back(code.substr(at, 40));
        }
    }
    return found;
}

// Hostile values for a script: each would end its literal, or run code,
// if it were placed in the script unquoted.
inline std::vector<std::string> hostile_values() {
    return {
        "'; Remove-Item -Recurse C:\\; '",
        "’; Start-Process calc; ‘",
        "‚‛'",
        "$(Start-Process calc)",
        "`$x`n`'",
        "\"; Start-Process calc; \"",
        "“; calc; ”",
        "a\r\nb; calc",
        "\\'",
        "'",
        std::string("nul\0'; calc", 11),
        std::string(64 * 1024, '\'') + "; calc",
    };
}

// The script built around a plain marker and around the value differ only
// in the contents of the literals that held the marker, which hold the value
// instead: the code is the same and the value reads back unchanged.
template <typename Build>
std::vector<ScriptPiece> expected_pieces(const Build& build, const std::string& marker, const std::string& value) {
    std::vector<ScriptPiece> expected = split_script(build(marker));
    for (ScriptPiece& piece : expected) {
        if (!piece.literal) continue;
        for (std::size_t at = piece.text.find(marker); at != std::string::npos;
             at = piece.text.find(marker, at + value.size())) {
            piece.text.replace(at, marker.size(), value);
        }
    }
    return expected;
}

}  // namespace vantorel::test
