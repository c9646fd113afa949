#pragma once

#include <ostream>

namespace AdaptionLayer {

// Anything the shell commands and the trace can print.
class OutStreamable {
public:
    virtual ~OutStreamable() = default;
    virtual void show(std::ostream& os) const = 0;
};

inline std::ostream& operator<<(std::ostream& os, const OutStreamable& object)
{
    object.show(os);
    return os;
}

} // namespace AdaptionLayer
