/*
 * Splits the arguments at the first "--": what stands before it goes to the toolkit whole, and a
 * second pass over that part picks out as pictures whatever is no toolkit option.
 */
#include "viewer/command_line.h"

#include <string_view>

namespace colorquant {

namespace {

// The options freeglut's glutInit takes out of the command line, with whether a value follows.
struct ToolkitOption {
    std::string_view name;
    bool takesValue;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"-display", true}, {"-geometry", true}, {"-direct", false}, {"-indirect", false},
    {"-iconic", false}, {"-gldebug", false}, {"-sync", false},
};

const ToolkitOption* toolkitOption(std::string_view argument) {
    for (const ToolkitOption& option : kToolkitOptions)
        if (option.name == argument) return &option;
    return nullptr;
}

}  // namespace

CommandLine splitCommandLine(int argc, char** argv) {
    CommandLine line;
    int i = 0;
    for (; i < argc && std::string_view(argv[i]) != "--"; ++i) line.toolkitArguments.push_back(argv[i]);
    // Starts at 1 because entry 0 is the program's name.
    for (int k = 1; k < static_cast<int>(line.toolkitArguments.size()); ++k) {
        const ToolkitOption* const option = toolkitOption(line.toolkitArguments[static_cast<size_t>(k)]);
        if (option == nullptr) {
            line.pictures.push_back(line.toolkitArguments[static_cast<size_t>(k)]);
        } else if (option->takesValue) {
            // Steps over the option's value, so "-geometry 800x600 a" yields only "a" as a
            // picture.
            ++k;
        }
    }
    // i stands on "--" or at argc; a second "--" counts as a picture.
    for (++i; i < argc; ++i) line.pictures.push_back(argv[i]);
    return line;
}

}  // namespace colorquant
