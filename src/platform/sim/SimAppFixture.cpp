/*
 * Turns indented text into trees of SimNode elements, and copies and frees such trees with
 * explicit work lists instead of recursion. parseForest walks the text line by line: tokenize
 * splits a line into tokens, makeNode fills one node from them, and the indentation decides which
 * earlier node becomes its parent. parse builds on parseForest and insists on a single root.
 * References and primary elements remain the ids and titles written in the text; app, parent,
 * refTarget, primary and serial are left at their defaults here. Malformed input throws
 * std::invalid_argument, and nodes built so far are released during unwinding.
 */
#include "platform/sim/SimAppFixture.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace tarnlow::sim {

SimNode::~SimNode() {
    // Move the subtree into a local list so that a chain thousands of levels deep is freed
    // iteratively, not by nested destructors.
    std::vector<std::shared_ptr<SimNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::shared_ptr<SimNode> node = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means this list holds the last reference, so the node dies at the end of
        // this pass; its children are taken first, leaving its own destructor nothing to descend
        // into. A node still held elsewhere keeps its subtree intact.
        if (node && node.use_count() == 1) {
            for (auto& child : node->children) pending.push_back(std::move(child));
            node->children.clear();
        }
    }
}

// A title that is set but empty still counts, so a separator shows as a pair of quotes rather than
// its role.
std::string SimNode::label() const { return title ? "\"" + *title + "\"" : role; }

namespace {

// The flags keep apart spellings whose text is equal: hasValue tells `mark=` with an empty value
// from a bare `mark`, and quoted tells `primary="self"`, a sibling's title, from `primary=self`.
struct Token {
    std::string key;    // empty for a bare quoted title
    std::string value;  // the text after '=', or the bare word / title
    bool quoted = false;
    bool hasValue = false;
};

// Being noreturn, it can end a branch of an else-if chain with no value to return. Lines count
// from 1, so in a raw string that opens with a line break the first visible line is 2.
[[noreturn]] void fail(int line, const std::string& what) {
    throw std::invalid_argument("fixture line " + std::to_string(line) + ": " + what);
}

std::string readQuoted(std::string_view s, std::size_t& i, int line) {
    // s[i] is the opening quote.
    std::string out;
    ++i;
    while (i < s.size() && s[i] != '"') {
        // A backslash is dropped and the character after it taken literally, so an escaped quote
        // doesn't end the text and \n gives a plain n.
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out += s[i++];
    }
    if (i >= s.size()) fail(line, "unterminated quote");
    // Steps past the closing quote, leaving the caller's index at the first unread character.
    ++i;
    return out;
}

std::vector<Token> tokenize(std::string_view s, int line) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') {
            ++i;
            continue;
        }
        Token t;
        if (s[i] == '"') {
            t.value = readQuoted(s, i, line);
            t.quoted = true;
        } else {
            std::string word;
            // The word ends at '=' but the value loop below doesn't, so `cmd==` gives key cmd with
            // value "=".
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '=' && s[i] != '\r')
                word += s[i++];
            if (i < s.size() && s[i] == '=') {
                ++i;
                t.key = word;
                t.hasValue = true;
                if (i < s.size() && s[i] == '"') {
                    t.value = readQuoted(s, i, line);
                    t.quoted = true;
                } else {
                    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r')
                        t.value += s[i++];
                }
            } else {
                t.value = word;
            }
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

std::int64_t number(const std::string& text, int line) {
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The empty check is needed because strtoll stops at the terminator of an empty string too,
    // which would otherwise pass as 0. Trailing characters, as in 12a, are rejected.
    if (text.empty() || *end != '\0') fail(line, "not a number: " + text);
    return v;
}

std::vector<std::string> splitComma(const std::string& text) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : text) {
        if (c == ',') {
            // Empty parts are dropped: "A,,B," gives A and B.
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// kind: what the first token said; atTopOfBar: the parent is the menu bar.
std::shared_ptr<SimNode> makeNode(const std::vector<Token>& tokens, bool belowMenuBar, int line) {
    auto node = std::make_shared<SimNode>();
    std::size_t i = 0;
    bool kindGiven = false;
    // A first word that isn't a kind, such as `disabled`, is not consumed and is read again as an
    // attribute below.
    if (i < tokens.size() && !tokens[i].quoted && !tokens[i].hasValue) {
        const std::string& k = tokens[i].value;
        kindGiven = true;
        if (k == "menubar") node->role = "AXMenuBar";
        else if (k == "menu") node->role = "AXMenu";
        else if (k == "item") node->role = "AXMenuItem";
        else if (k == "separator") node->title = "";
        else if (k == "textfield") node->role = "AXTextField";
        else if (k == "element") node->role = "AXUnknown";
        else kindGiven = false;
        if (kindGiven) ++i;
    }
    // An explicit kind wins over position: `item` directly below the menu bar stays AXMenuItem. A
    // later role= overrides both.
    if (!kindGiven && belowMenuBar) node->role = "AXMenuBarItem";
    if (i < tokens.size() && tokens[i].quoted && tokens[i].key.empty()) {
        node->title = tokens[i].value;
        ++i;
    }
    // The order of the tests matters: bare words are handled first and any other bare word fails,
    // so the branches from cmd on can rely on a value being present. Misused forms such as
    // `disabled=1` or `enabled=yes` match nothing and end in the final error. A repeated scalar
    // attribute keeps its last value.
    for (; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const std::string key = t.hasValue ? t.key : t.value;
        if (key == "disabled" && !t.hasValue) node->enabled = false;
        else if (key == "enabled" && t.value == "none") node->enabled = std::nullopt;
        else if (key == "checked" && !t.hasValue) node->markChar = "\u2713";
        else if (key == "invalid" && !t.hasValue) node->invalid = true;
        else if (!t.hasValue) fail(line, "unknown word: " + key);
        else if (key == "cmd") node->cmdChar = t.value;
        else if (key == "key") node->accessKey = t.value;
        else if (key == "mods") node->cmdModifiers = number(t.value, line);
        else if (key == "glyph") node->cmdGlyph = number(t.value, line);
        else if (key == "mark") node->markChar = t.value;
        else if (key == "role") node->role = t.value;
        else if (key == "id") node->id = t.value;
        else if (key == "ref") node->refId = t.value;
        else if (key == "primary") node->primaryTitle = (!t.quoted && t.value == "self") ? kSelfPrimary : t.value;
        else if (key == "size") {
            // For 100x20 the x is at index 3, giving "100" and "20"; a side left empty fails in
            // number.
            auto x = t.value.find('x');
            if (x == std::string::npos) fail(line, "size is WxH: " + t.value);
            node->size = Size{static_cast<double>(number(t.value.substr(0, x), line)),
                              static_cast<double>(number(t.value.substr(x + 1), line))};
        } else if (key == "missing") {
            for (auto& a : splitComma(t.value)) node->missing.insert(a);
        } else if (key == "fail") {
            for (auto& a : splitComma(t.value)) {
                // `AXTitle:novalue` splits into the name AXTitle and NoValue; without a colon the
                // whole part is the name and the error stays Failure.
                auto colon = a.find(':');
                AXError e = AXError::Failure;
                std::string name = a.substr(0, colon);
                if (colon != std::string::npos) {
                    std::string kind = a.substr(colon + 1);
                    if (kind == "cannot") e = AXError::CannotComplete;
                    else if (kind == "invalid") e = AXError::InvalidElement;
                    else if (kind == "novalue") e = AXError::NoValue;
                    else fail(line, "unknown failure kind: " + kind);
                }
                node->failing[name] = e;
            }
        } else {
            fail(line, "unknown attribute: " + key);
        }
    }
    return node;
}

}  // namespace

std::vector<std::shared_ptr<SimNode>> SimAppFixture::parseForest(std::string_view text) {
    std::vector<std::shared_ptr<SimNode>> roots;
    // (indent, node) of the current path.
    std::vector<std::pair<std::size_t, SimNode*>> path;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        std::size_t indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
        std::string_view rest = line.substr(indent);
        // The lone "\r" is a blank line from text with CRLF endings. Skipped lines leave path
        // untouched, so a comment's indentation never changes a parent.
        if (rest.empty() || rest == "\r" || rest[0] == '#') {
            if (eol == text.size()) break;
            continue;
        }
        while (!path.empty() && path.back().first >= indent) path.pop_back();
        SimNode* parent = path.empty() ? nullptr : path.back().second;
        // Tests the role rather than the kind word, so a parent given role=AXMenuBar counts as
        // well.
        bool belowBar = parent && parent->role == "AXMenuBar";
        auto node = makeNode(tokenize(rest, lineNo), belowBar, lineNo);
        SimNode* raw = node.get();
        if (parent) parent->children.push_back(std::move(node));
        else roots.push_back(std::move(node));
        path.emplace_back(indent, raw);
        if (eol == text.size()) break;
    }
    return roots;
}

std::shared_ptr<SimNode> SimAppFixture::parse(std::string_view text) {
    auto roots = parseForest(text);
    // Text holding nothing but blank lines and comments also gives null.
    if (roots.empty()) return nullptr;
    if (roots.size() > 1) throw std::invalid_argument("fixture: more than one root element");
    return roots.front();
}

std::shared_ptr<SimNode> SimAppFixture::clone(const SimNode& source) {
    // Copies field by field because SimNode is not copyable; a field added to SimNode must be
    // added here too, or clones silently get its default. Children and the links filled by an
    // application are deliberately not copied.
    auto copyOne = [](const SimNode& s) {
        auto n = std::make_shared<SimNode>();
        n->role = s.role;
        n->title = s.title;
        n->enabled = s.enabled;
        n->markChar = s.markChar;
        n->cmdChar = s.cmdChar;
        n->accessKey = s.accessKey;
        n->cmdModifiers = s.cmdModifiers;
        n->cmdGlyph = s.cmdGlyph;
        n->primaryTitle = s.primaryTitle;
        n->size = s.size;
        n->missing = s.missing;
        n->failing = s.failing;
        n->invalid = s.invalid;
        n->id = s.id;
        n->refId = s.refId;
        return n;
    };
    auto root = copyOne(source);
    std::vector<std::pair<const SimNode*, SimNode*>> pending{{&source, root.get()}};
    while (!pending.empty()) {
        // Taking from the back visits subtrees in a different order than the source, but each
        // node's children are appended in one pass, so sibling order is preserved.
        auto [from, to] = pending.back();
        pending.pop_back();
        for (const auto& child : from->children) {
            to->children.push_back(copyOne(*child));
            pending.emplace_back(child.get(), to->children.back().get());
        }
    }
    return root;
}

}  // namespace tarnlow::sim
