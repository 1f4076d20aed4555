/*
 * Parses selector text into trees of ScopeSelector nodes and evaluates them against a token's
 * scopes. SelectorParser is a recursive descent parser with one token of lookahead: next() loads
 * token_, and an empty token_ means the end of the text. parse() reads one conjunction per comma,
 * and operand() recurses for '-' and parentheses. The resulting trees own their names, so they do
 * not depend on the parsed text, and the call operator walks them recursively.
 */
#include "highlight/scope_selector.hpp"

namespace sablet::highlight::engine {
namespace {

// The dot check keeps the prefix to whole parts: string matches string.quoted but not strings.
bool scope_matches(const std::string& scope, const std::string& name) {
    if (scope == name) return true;
    return scope.size() > name.size() && scope.compare(0, name.size(), name) == 0 && scope[name.size()] == '.';
}

class SelectorParser {
public:
    explicit SelectorParser(std::string_view s) : s_(s) { next(); }

    // Each comma-separated selector with its priority (-1 for L:, 1 for R:).
    std::vector<std::pair<ScopeSelector, int>> parse() {
        std::vector<std::pair<ScopeSelector, int>> out;
        while (!token_.empty()) {
            int priority = 0;
            if (token_.size() == 2 && token_[1] == ':') {
                priority = token_[0] == 'R' ? 1 : token_[0] == 'L' ? -1 : 0;
                next();
            }
            out.emplace_back(conjunction(), priority);
            // Anything but a comma ends the parse, and the selectors read so far are returned.
            if (token_ != ",") break;
            next();
        }
        return out;
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
    std::string token_;
    int depth_ = 0;

    static bool ident_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == ':';
    }
    static bool is_identifier(const std::string& t) {
        for (char c : t) {
            if (ident_char(c)) return true;
        }
        return false;
    }

    void next() {
        token_.clear();
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if ((c == 'L' || c == 'R') && pos_ + 1 < s_.size() && s_[pos_ + 1] == ':') {
                token_ = std::string(s_.substr(pos_, 2));
                pos_ += 2;
                return;
            }
            // A hyphen inside a name belongs to it, but one at the start of a token is the
            // operator: "a-b" is one name, "a -b" is a without b.
            if (ident_char(c)) {
                std::size_t start = pos_;
                while (pos_ < s_.size() && (ident_char(s_[pos_]) || s_[pos_] == '-')) ++pos_;
                token_ = std::string(s_.substr(start, pos_ - start));
                return;
            }
            ++pos_;
            if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
                token_ = std::string(1, c);
                return;
            }
        }
    }

    bool operand(ScopeSelector& out) {
        // Bounds the recursion. The token stays unread, so the callers unwind and parsing ends.
        if (depth_ > 100) return false;
        if (token_ == "-") {
            next();
            ScopeSelector inner;
            ScopeSelector neg;
            neg.kind = ScopeSelector::Kind::Not;
            ++depth_;
            // With no operand after '-', the node stays childless and evaluates to true, so "a -"
            // selects what "a" does.
            if (operand(inner)) neg.children.push_back(std::move(inner));
            --depth_;
            out = std::move(neg);
            return true;
        }
        if (token_ == "(") {
            next();
            ++depth_;
            out = inner_expression();
            --depth_;
            if (token_ == ")") next();
            return true;
        }
        if (is_identifier(token_)) {
            // conjunction() passes the same object again after moving from it, so old contents
            // must be cleared.
            out = ScopeSelector{};
            out.kind = ScopeSelector::Kind::Names;
            // Adjacent names form one ordered list, so in "a - b c" the '-' negates "b c" as a
            // whole.
            do {
                out.names.push_back(token_);
                next();
            } while (is_identifier(token_));
            return true;
        }
        return false;
    }

    ScopeSelector conjunction() {
        ScopeSelector all;
        all.kind = ScopeSelector::Kind::All;
        ScopeSelector m;
        while (operand(m)) all.children.push_back(std::move(m));
        return all;
    }

    ScopeSelector inner_expression() {
        ScopeSelector any;
        any.kind = ScopeSelector::Kind::Any;
        for (;;) {
            any.children.push_back(conjunction());
            if (token_ == "|" || token_ == ",") {
                while (token_ == "|" || token_ == ",") next();
            } else {
                break;
            }
        }
        return any;
    }
};

}  // namespace

bool ScopeSelector::operator()(const std::vector<const std::string*>& scopes) const {
    switch (kind) {
        case Kind::Names: {
            if (scopes.size() < names.size()) return false;
            std::size_t last = 0;
            for (const std::string& n : names) {
                bool found = false;
                for (std::size_t i = last; i < scopes.size(); ++i) {
                    if (scope_matches(*scopes[i], n)) {
                        // The next name starts after this scope, so one scope cannot serve two
                        // names. Taking the earliest match leaves the most scopes for the rest.
                        last = i + 1;
                        found = true;
                        break;
                    }
                }
                if (!found) return false;
            }
            return true;
        }
        case Kind::Not:
            return children.empty() || !children[0](scopes);
        case Kind::All:
            for (const ScopeSelector& m : children) {
                if (!m(scopes)) return false;
            }
            // An All without children is true for any scopes.
            return true;
        case Kind::Any:
            for (const ScopeSelector& m : children) {
                if (m(scopes)) return true;
            }
            return false;
    }
    return false;
}

std::vector<std::pair<ScopeSelector, int>> parse_scope_selectors(std::string_view text) { return SelectorParser(text).parse(); }

}  // namespace sablet::highlight::engine
