// write_hostile_files FOLDER [--full] [NAME...]: writes the hostile files (all, or those named)
// into FOLDER and prints, for each, a tab-separated line: name, file bytes, pixels claimed, the
// loader it is meant for, the expected outcome, and what it is.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/hostile_files.h"
#include "support/temp_folder.h"

int main(int argc, char** argv) {
    using namespace colorquant;
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_hostile_files FOLDER [--full] [NAME...]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    bool full = false;
    std::set<std::string> wanted;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0) full = true;
        else wanted.insert(argv[i]);
    }
    std::filesystem::create_directories(folder);
    for (const HostileFile& file : hostileFiles(full)) {
        if (!wanted.empty() && wanted.count(file.name) == 0) continue;
        const Bytes bytes = file.write();
        if (!writeFileBytes(folder / file.name, bytes)) return 1;
        const char* loader = file.load == HostileLoad::palette ? "palette" : file.load == HostileLoad::dithered ? "dithered" : "true";
        Failure expected;
        expected.kind = file.error;
        std::printf("%s\t%zu\t%llu\t%s\t%s\t%s\n", file.name.c_str(), bytes.size(),
                    static_cast<unsigned long long>(file.pixelsClaimed), loader,
                    file.error == FailureKind::none ? "loads" : describeFailure(expected).c_str(), file.what.c_str());
        std::fflush(stdout);
    }
    return 0;
}
