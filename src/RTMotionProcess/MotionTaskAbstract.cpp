/*
 * Hands the task's name to Os::TaskAbstract and defines the destructor out of line.
 */
#include "RTMotionProcess/MotionTaskAbstract.hpp"

#include <utility>

namespace RTMotionProcess {

MotionTaskAbstract::MotionTaskAbstract(std::string name) : Os::TaskAbstract(std::move(name)) {}

MotionTaskAbstract::~MotionTaskAbstract() = default;

} // namespace RTMotionProcess
