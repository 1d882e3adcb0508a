// The configuration-file edits the console makes.
#include "studio/config_rewrite.h"

#include <algorithm>
#include <vector>

#include "core/text_util.h"

namespace qorkiv {

namespace {

// Edits configuration text line by line: split_lines normalises the line ends, matching lines are
// replaced where they stand, and the key is added when nothing matched. The password edit looks at
// lines in every section and ends each with a line feed. The section edit follows the headings to
// know where it is, and rebuilds the text through join_lines.
constexpr std::string_view kConcurrencyKey = "concurrency_engine";

// Lines split at line feeds, a carriage return before one dropped; no empty last line after a
// final line feed.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\n" the start reaches 2, the size, and the loop ends with one line; "a\n\n" gives "a"
    // and an empty line.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string with_admin_password_hash(std::string_view text, std::string_view digest) {
    const std::string key_line = "admin_password_hash = " + std::string(digest) + "\n";
    std::string out;
    bool replaced = false;
    for (const std::string& line : split_lines(text)) {
        const std::string_view trimmed = kivdb::trim(line);
        // The prefix also covers "admin_password_hash", so a later password change replaces the
        // earlier digest instead of adding a second line. A line commented out with "#" does not
        // match and is kept.
        if (trimmed.starts_with("admin_password") && trimmed.find('=') != std::string_view::npos) {
            out += key_line;
            replaced = true;
        } else {
            out += line + "\n";
        }
    }
    if (!replaced) out += "\n[security]\n" + key_line;
    return out;
}

std::string with_section_key(std::string_view text, std::string_view section,
                             std::string_view key, std::string_view value) {
    const std::string heading = "[" + std::string(section) + "]";
    const std::string key_line = std::string(key) + " = \"" + std::string(value) + "\"";
    std::vector<std::string> lines = split_lines(text);
    bool in_section = false;
    bool replaced = false;
    for (std::string& line : lines) {
        const std::string_view trimmed = kivdb::trim(line);
        if (trimmed.empty()) continue;
        if (trimmed.starts_with('[')) {
            // Each heading switches the flag on or off, so the same key under another section is
            // left alone.
            in_section = trimmed == heading;
        } else if (in_section && trimmed.starts_with(key)) {
            line = key_line;
            replaced = true;
        }
    }
    if (!replaced) {
        if (text.find(heading) == std::string_view::npos) {
            lines.emplace_back();
            lines.push_back(heading);
        }
        // The search comes after the heading may have been appended, because growing the vector
        // can invalidate iterators. For the text "a = 1" the lines become "a = 1", an empty one,
        // the heading, then the key line.
        auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return kivdb::trim(line) == heading;
        });
        lines.insert(found == lines.end() ? lines.end() : found + 1, key_line);
    }
    return join_lines(lines);
}

std::string with_concurrency_engine(std::string_view text, std::string_view engine) {
    return with_section_key(text, "performance", kConcurrencyKey, engine);
}

}  // namespace qorkiv
