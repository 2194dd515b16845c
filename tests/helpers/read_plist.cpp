// Reads each property-list file named on the command line with the
// library's reader and prints one line of JSON for it: {"value": ...} or
// {"error": "<cause>"}, for the XML conformance test to compare with other
// readers. A dictionary prints as a list of [key, value] pairs in order,
// a real as {"real": "<%.17g>"}, a date as {"date": seconds since 2001},
// data as {"data": "<hex>"}.
#include "plist/PropertyList.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

namespace {

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and wrongly pass the <
        // 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Turns a value into JSON by visiting the variant and calling itself for array elements and
// dictionary values, so stack use grows with nesting depth.
std::string Json(const plist::Value& value)
{
    return std::visit(
        [](const auto& item) -> std::string {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, std::string>) {
                return Quoted(item);
            } else if constexpr (std::is_same_v<Item, bool>) {
                return item ? "true" : "false";
            } else if constexpr (std::is_same_v<Item, std::int64_t> || std::is_same_v<Item, std::uint64_t>) {
                return std::to_string(item);
            } else if constexpr (std::is_same_v<Item, double>) {
                char text[40];
                // Seventeen significant digits let a double be read back exactly; the quotes allow
                // inf and nan, which JSON numbers cannot express.
                std::snprintf(text, sizeof text, "%.17g", item);
                return "{\"real\": \"" + std::string(text) + "\"}";
            } else if constexpr (std::is_same_v<Item, plist::Date>) {
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", item.secondsSince2001);
                return "{\"date\": " + std::string(text) + "}";
            } else if constexpr (std::is_same_v<Item, plist::Data>) {
                std::string hex;
                for (const std::uint8_t byte : item) {
                    char pair[3];
                    std::snprintf(pair, sizeof pair, "%02x", byte);
                    hex += pair;
                }
                return "{\"data\": \"" + hex + "\"}";
            } else if constexpr (std::is_same_v<Item, plist::Array>) {
                std::string out = "[";
                for (const plist::Value& element : item)
                    out += (out.size() > 1 ? ", " : "") + Json(element);
                return out + "]";
            } else {
                // Taken by whatever type no branch above names, so a new alternative in the
                // variant needs its own branch. Keys a and b with integers 1 and 2 give {"dict":
                // [["a", 1], ["b", 2]]}.
                std::string out = "{\"dict\": [";
                bool first = true;
                for (const auto& [key, element] : item) {
                    out += (first ? "[" : ", [") + Quoted(key) + ", " + Json(element) + "]";
                    first = false;
                }
                return out + "]}";
            }
        },
        value.storage());
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        // A file that cannot be opened yields empty bytes, which go to the parser like an empty
        // file.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const plist::ReadResult<plist::Value> read = plist::ParsePropertyList(bytes);
        const std::string line = read ? "{\"value\": " + Json(*read) + "}" : "{\"error\": " + Quoted(read.error().text()) + "}";
        std::printf("%s\n", line.c_str());
    }
    // Parse errors show only in the printed lines; the exit status stays 0.
    return 0;
}
