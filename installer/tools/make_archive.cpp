// Packs the distribution archive: KQmkar ARCHIVE NAME=FILE ..., the entries in the order given.
#include <cstdio>
#include <string>

#include "installer/archive.h"
#include "platform/files.h"

// Exits with 2 for fewer than two arguments, and with 1 when an entry cannot be read or the
// archive cannot be written.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: KQmkar ARCHIVE NAME=FILE ...\n");
        return 2;
    }
    std::string archive;
    for (int i = 2; i < argc; ++i) {
        const std::string spec = argv[i];
        const size_t equals = spec.find('=');
        std::string data;
        // A spec needs a non-empty name before its first '=': "a=b=c" names "a" and reads the file
        // "b=c".
        if (equals == std::string::npos || equals == 0 || !platform::ReadWholeFile(spec.substr(equals + 1), data)) {
            std::fprintf(stderr, "KQmkar: cannot take %s\n", spec.c_str());
            return 1;
        }
        AppendArchiveEntry(archive, spec.substr(0, equals), data);
    }
    // The archive is written only after every entry was read, so a bad entry leaves nothing
    // written.
    if (platform::SaveFileReplacing(argv[1], archive, 0644) != platform::SaveResult::Saved) {
        std::fprintf(stderr, "KQmkar: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
