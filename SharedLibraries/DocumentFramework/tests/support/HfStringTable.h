// A string-table property list written from key paths, for tests and the tools that stand in for the
// program (no test framework here).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hftest
{

using Texts = std::vector<std::pair<std::string, std::string>>; // key path ("A/B/C") → text

// A string-table property list holding the texts, groups as nested dictionaries.
inline std::string StringTable(const Texts& texts)
{
    struct Node
    {
        std::string text;
        std::map<std::string, Node> children;
    };
    Node root;
    for (const auto& [path, text] : texts)
    {
        Node* node = &root;
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t slash = path.find('/', start);
            node = &node->children[path.substr(start, slash - start)];
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        node->text = text;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    auto write = [&out](const auto& self, const Node& node) -> void {
        out += "<dict>\n";
        for (const auto& [key, child] : node.children)
        {
            out += "<key>" + key + "</key>";
            if (child.children.empty())
                out += "<string>" + child.text + "</string>\n";
            else
                self(self, child);
        }
        out += "</dict>\n";
    };
    write(write, root);
    return out + "</plist>\n";
}

} // namespace hftest
