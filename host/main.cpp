// zv-host: plays the controller's runtime and PLC around the module.

#include "Boot/FWBuildInfo.hpp"
#include "Boot/ZavudeVivuruVeskLinkStart.hpp"
#include "Util/Trace.hpp"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

void printUsage(std::ostream& os)
{
    os << "usage: zv-host [--help]\n"
          "\n"
          "Loads the ZavudeVivuru motion-control module as the controller's module loader\n"
          "would, prints its build banner and exits.\n"
          "\n"
          "The host will grow into the module's whole surroundings: it will start the\n"
          "runtime components, bring up a simulated Sercos III ring with simulated drives,\n"
          "run a PLC program against the motion kernel and offer the shell commands on\n"
          "standard input.\n"
          "\n"
          "options:\n"
          "  --help   show this text\n"
          "\n"
          "environment:\n"
          "  ZV_TRACE  developer trace thresholds, e.g. \"all=warning,7=verbose\"\n"
          "            (severities: none fatal error warning info debug verbose)\n";
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            printUsage(std::cout);
            return 0;
        }
        std::cerr << "zv-host: unknown argument '" << argument << "'\n";
        printUsage(std::cerr);
        return 2;
    }

    Util::Trace::createAllInstances(Util::Trace::Severity::warning);
    if (const char* settings = std::getenv("ZV_TRACE"); settings != nullptr && !Util::Trace::configure(settings)) {
        std::cerr << "zv-host: ZV_TRACE not understood: '" << settings << "'\n";
        return 2;
    }

    if (main_ZavudeVivuruVeskLink() != 0) {
        std::cerr << "zv-host: the module could not be started\n";
        return 1;
    }
    Boot::FWBuildInfo::getInst().printBootSplashScreen();
    printZavudeVivuruBuildTagExt();
    return 0;
}
