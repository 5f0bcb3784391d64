#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A reader of ffmpeg filter graphs that follows ffmpeg's own rules, so a fuzz target can check
// what ffmpeg would make of a graph we built. At both levels a token skips leading blanks, a
// backslash takes the next character literally, single quotes take everything up to the next
// quote literally, and unquoted trailing blanks are dropped. The graph level ends a filter's
// options at [ ] , ; and the option level ends a value at ":".
namespace zorvo::fuzz {

struct GraphFilter {
    std::string name;
    // Key and value of each option in order; the key is empty for a value given by position.
    std::vector<std::pair<std::string, std::string>> options;
};

inline bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

inline std::string get_token(std::string_view& p, std::string_view term) {
    size_t i = 0;
    while (i < p.size() && is_blank(p[i])) ++i;
    std::string out;
    size_t end = 0;
    while (i < p.size() && term.find(p[i]) == std::string_view::npos) {
        char c = p[i++];
        if (c == '\\' && i < p.size()) {
            out += p[i++];
            end = out.size();
        } else if (c == '\'') {
            while (i < p.size() && p[i] != '\'') out += p[i++];
            if (i < p.size()) {
                ++i;
                end = out.size();
            }
        } else {
            out += c;
        }
    }
    while (out.size() > end && is_blank(out.back())) out.pop_back();
    p.remove_prefix(i);
    return out;
}

inline bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/' || c == '.';
}

inline std::vector<std::pair<std::string, std::string>> parse_options(std::string_view args) {
    std::vector<std::pair<std::string, std::string>> options;
    while (!args.empty()) {
        std::string_view rest = args;
        size_t i = 0;
        while (i < rest.size() && is_blank(rest[i])) ++i;
        size_t key_start = i;
        while (i < rest.size() && is_key_char(rest[i])) ++i;
        size_t key_end = i;
        while (i < rest.size() && is_blank(rest[i])) ++i;
        std::string key;
        if (i < rest.size() && rest[i] == '=') {
            key = std::string(rest.substr(key_start, key_end - key_start));
            args.remove_prefix(i + 1);
        }
        std::string value = get_token(args, ":");
        options.emplace_back(std::move(key), std::move(value));
        if (!args.empty()) args.remove_prefix(1);
    }
    return options;
}

inline void skip_labels(std::string_view& p) {
    for (;;) {
        while (!p.empty() && is_blank(p.front())) p.remove_prefix(1);
        if (p.empty() || p.front() != '[') return;
        size_t close = p.find(']');
        p.remove_prefix(close == std::string_view::npos ? p.size() : close + 1);
    }
}

// The filters of a graph in order, or nothing when ffmpeg would refuse its shape.
inline std::optional<std::vector<GraphFilter>> parse_graph(std::string_view graph) {
    std::vector<GraphFilter> filters;
    for (;;) {
        skip_labels(graph);
        GraphFilter filter;
        filter.name = get_token(graph, "=,;[");
        if (!graph.empty() && graph.front() == '=') {
            graph.remove_prefix(1);
            filter.options = parse_options(get_token(graph, "[],;"));
        }
        skip_labels(graph);
        filters.push_back(std::move(filter));
        if (graph.empty()) return filters;
        if (graph.front() != ',' && graph.front() != ';') return std::nullopt;
        graph.remove_prefix(1);
    }
}

}  // namespace zorvo::fuzz
