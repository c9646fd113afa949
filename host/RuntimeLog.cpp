#include "RuntimeLog.hpp"

#include "Cds/CdsLogger.hpp"
#include "Runtime/CmpLog.hpp"

#include <ostream>

namespace Host {

namespace {

// Far longer than the task takes for the 50 entries its queue holds.
constexpr unsigned int WrittenTimeoutMs = 2000;

} // namespace

void printRuntimeLog(std::ostream& out)
{
    if (!Cds::CdsLogger::getInst()->waitUntilWritten(WrittenTimeoutMs)) {
        out << "\n(the module's logger had not written all of its messages within " << WrittenTimeoutMs << " ms)\n";
    }
    if (Runtime::CmpLog::instance().size() != 0) {
        out << "\n--- runtime log ---\n";
        Runtime::CmpLog::instance().show(out);
    }
}

} // namespace Host
