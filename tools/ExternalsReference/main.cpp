// zv-externals-reference: writes the reference of the externals for PLC programmers
// (docs/externals.md) and the host's table of result meanings from the module's own tables,
// or checks that the committed reference is still what they give.
//
//   zv-externals-reference SOURCE_ROOT --output FILE         write the reference
//   zv-externals-reference SOURCE_ROOT --check FILE          fail when FILE differs from it
//   zv-externals-reference SOURCE_ROOT --meanings-cpp FILE   write the host's meanings

#include "ExternalsReference.hpp"

#include "ModuleComponents.hpp"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

int usage()
{
    std::cerr << "usage: zv-externals-reference SOURCE_ROOT (--output FILE | --check FILE | --meanings-cpp FILE)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return usage();
    }
    const std::string root = argv[1];
    const std::string_view mode = argv[2];
    const std::string file = argv[3];
    try {
        const ExternalsReference::Reference reference = ExternalsReference::build(root, ExternalsReference::moduleComponents());
        std::ostringstream text;
        if (mode == "--meanings-cpp") {
            ExternalsReference::writeMeaningsSource(reference, text);
        } else if (mode == "--output" || mode == "--check") {
            ExternalsReference::writeMarkdown(reference, text);
        } else {
            return usage();
        }
        if (mode == "--check") {
            std::ifstream committed(file);
            std::ostringstream old;
            old << committed.rdbuf();
            if (!committed || old.str() != text.str()) {
                // The first line that differs says what changed.
                std::istringstream a(old.str());
                std::istringstream b(text.str());
                std::string lineA;
                std::string lineB;
                int number = 0;
                while (true) {
                    ++number;
                    const bool moreA = static_cast<bool>(std::getline(a, lineA));
                    const bool moreB = static_cast<bool>(std::getline(b, lineB));
                    if (!moreA && !moreB) {
                        break;
                    }
                    if (!moreA || !moreB || lineA != lineB) {
                        std::cerr << file << ":" << number << ": the reference is stale\n  committed: "
                                  << (moreA ? lineA : "(end)") << "\n  generated: " << (moreB ? lineB : "(end)")
                                  << "\nregenerate it: cmake --build --preset default --target externals-reference\n";
                        break;
                    }
                }
                return 1;
            }
            return 0;
        }
        // The reference is written only when it changed; the host's meanings every time, so
        // that their build step is not run again for sources that changed nothing of them.
        std::ifstream existing(file);
        std::ostringstream old;
        old << existing.rdbuf();
        if (mode == "--meanings-cpp" || !existing || old.str() != text.str()) {
            std::ofstream out(file);
            out << text.str();
            if (!out) {
                std::cerr << "zv-externals-reference: cannot write " << file << "\n";
                return 1;
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "zv-externals-reference: " << e.what() << "\n";
        return 1;
    }
}
