// The command line: the toolkit's options, then the picture to show.
//   colorquant [toolkit options] [picture]
//   colorquant [toolkit options] -- picture     (a name that would pass for an option)
// Only the arguments before "--" go to glutInit. The pictures are counted here, before the
// toolkit starts, so that a wrong command line is told so even where no display can be opened.
#pragma once

#include <vector>

namespace colorquant {

struct CommandLine {
    // The program's name and everything before "--", to hand to glutInit as its argc and argv.
    std::vector<char*> toolkitArguments;
    // Arguments before "--" that are not the toolkit's, and every argument after it.
    std::vector<const char*> pictures;
};

CommandLine splitCommandLine(int argc, char** argv);

}  // namespace colorquant
