#include "RefValueChain/MultiAxis/MultiAxisElement.hpp"

#include "Util/Trace.hpp"

#include <exception>

namespace RefValueChain {

namespace {
constexpr int TraceInstance = 8;
}

MultiAxisElement::MultiAxisElement(Util::HandleManagerIf<MultiAxisElement>& handleManager)
    : handleManager_(handleManager)
{
    handleManager_.addElement(this);
}

MultiAxisElement::~MultiAxisElement()
{
    try {
        handleManager_.removeElementFromContainer(this);
    } catch (const std::exception& e) {
        // Already gone from the table (the table itself is going): nothing names it.
        ZV_TRACE_DEBUG(TraceInstance) << "Multi-axis element " << static_cast<const void*>(this)
                                      << " not in its table any more: " << e.what();
    }
}

} // namespace RefValueChain
